/*
 * Resolution works in passes: resolve_pass scans the text once from left to right and builds a new
 * string, and resolve_placeholders feeds each result back in until nothing changes or a limit is
 * met. lost_secret_in runs that same resolution and searches what is left, so it depends on
 * secrets without a value staying as written. collect_secret_values stands apart and is the one
 * function here that changes the context.
 */
#include "models/variables.hpp"

#include <algorithm>
#include <optional>

namespace corvane_client::models {

namespace {

// Ends cycles: with a = "{{b}}" and b = "{{a}}" the text differs after each pass, so comparing
// passes would not stop it.
constexpr int kMaxPasses = 10;

// One pass over `in`; none when no placeholder was replaced (the text
// stays as it is). `budget` bounds the output plus the bytes of `in` still
// to copy, so a pass (and every later one) stays within it.
std::optional<std::string> resolve_pass(const VariableContext& ctx, std::string_view in, std::size_t budget) {
    std::string out;
    bool replaced = false;
    std::size_t copied = 0;  // bytes of `in` already represented in `out`
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t open = in.find("{{", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = in.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        const std::string_view name = in.substr(open + 2, close - open - 2);
        pos = close + 2;

        const auto it = ctx.variables.find(name);
        if (it == ctx.variables.end()) continue;
        const std::string& value = it->second;
        if (value.empty() && !ctx.secret_keys.empty() && ctx.secret_keys.contains(name)) continue;
        // With budget 12, "{{a}}-{{b}}" and an 8-byte a, 0 + 0 + 8 + 6 = 14 is too much and
        // "{{a}}" stays; a 3-byte b then gives 0 + 6 + 3 + 0 = 9 and is replaced.
        if (out.size() + (open - copied) + value.size() + (in.size() - pos) > budget) continue;
        out.append(in, copied, open - copied);
        out.append(value);
        copied = pos;
        replaced = true;
    }
    if (!replaced) return std::nullopt;
    out.append(in.substr(copied));
    return out;
}

}  // namespace

void collect_secret_values(VariableContext& ctx) {
    if (ctx.variables.empty()) return;
    for (const auto& name : ctx.secret_keys) {
        const auto it = ctx.variables.find(name);
        if (it == ctx.variables.end() || it->second.empty()) continue;
        // build_variable_context calls this before and after the environment is added, so a
        // collection secret that the environment overrides stays recorded too.
        if (std::find(ctx.secret_values.begin(), ctx.secret_values.end(), it->second) == ctx.secret_values.end())
            ctx.secret_values.push_back(it->second);
    }
}

std::string resolve_placeholders(const VariableContext& ctx, std::string_view text) {
    if (text.find("{{") == std::string_view::npos) return std::string(text);
    // Taken once from the original text; a budget per pass would let the growth add up.
    const std::size_t budget = text.size() + kMaxResolvedGrowth;
    std::string current(text);
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        std::optional<std::string> next = resolve_pass(ctx, current, budget);
        if (!next || *next == current) return current;
        current = std::move(*next);
    }
    return current;
}

std::optional<std::string> lost_secret_in(const VariableContext& ctx, std::string_view text) {
    if (ctx.lost_secrets.empty() || text.find("{{") == std::string_view::npos) return std::nullopt;
    const std::string resolved = resolve_placeholders(ctx, text);
    // Steps past the opening braces only, so in "{{x {{key}}" the inner "key" is checked after "x
    // {{key".
    for (std::size_t open = resolved.find("{{"); open != std::string::npos; open = resolved.find("{{", open + 2)) {
        const std::size_t close = resolved.find("}}", open + 2);
        if (close == std::string::npos) break;
        const std::string_view name = std::string_view(resolved).substr(open + 2, close - open - 2);
        const auto it = ctx.variables.find(name);
        if (ctx.lost_secrets.contains(name) && (it == ctx.variables.end() || it->second.empty())) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace corvane_client::models

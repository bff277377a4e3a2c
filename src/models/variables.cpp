#include "models/variables.hpp"

#include <algorithm>

namespace corvane_client::models {

namespace {

constexpr int kMaxPasses = 10;

// One pass over `in`. `budget` bounds out.size() plus the bytes of `in`
// still to copy, so a pass (and every later one) stays within it.
std::string resolve_pass(const VariableContext& ctx, std::string_view in, std::size_t budget) {
    std::string out;
    out.reserve(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t open = in.find("{{", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = in.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        out.append(in, pos, open - pos);
        const std::string_view name = in.substr(open + 2, close - open - 2);
        const std::string_view placeholder = in.substr(open, close + 2 - open);
        pos = close + 2;

        const auto it = ctx.variables.find(name);
        const bool keep = it == ctx.variables.end() ||
                          (it->second.empty() && !ctx.secret_keys.empty() && ctx.secret_keys.contains(name)) ||
                          out.size() + it->second.size() + (in.size() - pos) > budget;
        out.append(keep ? placeholder : std::string_view(it->second));
    }
    out.append(in.substr(pos));
    return out;
}

}  // namespace

void collect_secret_values(VariableContext& ctx) {
    if (ctx.variables.empty()) return;
    for (const auto& name : ctx.secret_keys) {
        const auto it = ctx.variables.find(name);
        if (it == ctx.variables.end() || it->second.empty()) continue;
        if (std::find(ctx.secret_values.begin(), ctx.secret_values.end(), it->second) == ctx.secret_values.end())
            ctx.secret_values.push_back(it->second);
    }
}

std::string resolve_placeholders(const VariableContext& ctx, std::string_view text) {
    if (text.find("{{") == std::string_view::npos) return std::string(text);
    const std::size_t budget = text.size() + kMaxResolvedGrowth;
    std::string current(text);
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        std::string next = resolve_pass(ctx, current, budget);
        if (next == current) return next;
        current = std::move(next);
    }
    return current;
}

}  // namespace corvane_client::models

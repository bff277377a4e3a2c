// The variables of one send or run and "{{name}}" placeholder resolution.
#pragma once

#include <cstddef>
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/redact.hpp"

namespace corvane_client::models {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct VariableContext {
    // Non-empty values of secret variables, each once, in the order found.
    std::vector<std::string> secret_values;
    std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> variables;
    std::unordered_set<std::string, StringHash, std::equal_to<>> secret_keys;
    // Secret variables whose row marks the value as stored ("__redacted__"
    // in its place) and whose entry the store did not have: their value here
    // is empty, and a request that uses one is not sent. A later source's
    // variable of the name takes it off the list.
    std::unordered_set<std::string, StringHash, std::equal_to<>> lost_secrets;
};

// The resolved text of one call never grows by more than this many bytes
// beyond the text given (values that would pass it stay unresolved).
inline constexpr std::size_t kMaxResolvedGrowth = 16u * 1024 * 1024;

// Appends the non-empty values of the secret names not yet recorded.
void collect_secret_values(VariableContext& ctx);

// Whether a secret variable holds the mark of a value the store should
// give, after the restore: its entry is lost.
inline bool is_lost_secret_value(std::string_view value) { return value == redact::kRedacted; }
// The same for the variable `name` of a source with those secret names.
template <class Names>
bool is_lost_secret(const Names& secret_keys, std::string_view name, std::string_view value) {
    return is_lost_secret_value(value) &&
           std::find(std::begin(secret_keys), std::end(secret_keys), name) != std::end(secret_keys);
}

// Adds one source (a collection's or an environment's variables, in stored
// order, and its secret names); a later pair of a name replaces the value.
// A secret variable still holding the stored mark goes in empty, listed in
// lost_secrets.
template <class Pairs, class Names>
void add_variable_source(VariableContext& ctx, const Pairs& variables, const Names& secret_keys) {
    for (const auto& [name, value] : variables) {
        const bool lost = is_lost_secret(secret_keys, name, value);
        if (lost) ctx.lost_secrets.emplace(name);
        else if (!ctx.lost_secrets.empty()) ctx.lost_secrets.erase(std::string(name));
        ctx.variables.insert_or_assign(std::string(name), lost ? std::string() : std::string(value));
    }
    for (const auto& name : secret_keys) ctx.secret_keys.emplace(name);
}

// The context of a send: the collection's variables, then the environment's,
// which win over the collection's. Either may be null. Each record has
// `variables` (name/value pairs) and `secret_keys` (names).
template <class Collection, class Environment>
VariableContext build_variable_context(const Collection* collection, const Environment* environment) {
    VariableContext ctx;
    if (collection) add_variable_source(ctx, collection->variables, collection->secret_keys);
    if (environment) {
        collect_secret_values(ctx);
        add_variable_source(ctx, environment->variables, environment->secret_keys);
    }
    collect_secret_values(ctx);
    return ctx;
}

// Replaces "{{name}}" placeholders, up to ten passes while the text changes.
// A secret variable with an empty value and names without a variable stay
// as written. Never fails and never changes the context.
std::string resolve_placeholders(const VariableContext& ctx, std::string_view text);

// The first variable of lost_secrets (still without a value) that `text`
// uses once resolved, directly or through another variable's value.
std::optional<std::string> lost_secret_in(const VariableContext& ctx, std::string_view text);

}  // namespace corvane_client::models

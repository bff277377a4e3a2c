// Step-text interpolation with the run's variables and the dynamic values
// ("{{$timestamp}}", "{{$isoNow}}", "{{$randomInt}}", "{{$uuid}}"), and
// dotted JSON paths ("items[0].name", "items.0.name").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/variables.hpp"

namespace corvane_client::protocols {

using VariableMap = std::unordered_map<std::string, std::string, models::StringHash, std::equal_to<>>;

// Replaces "{{name}}" with the variables' values and the dynamic tokens,
// pass after pass (at most ten) while something changed; appends
// "Unresolved variable: {{ {} }}" to `errors` for every placeholder left.
std::string interpolate_script_vars(const VariableMap& variables, std::vector<std::string>& errors,
                                    std::string_view text);

// The dynamic values' forms, exposed for tests.
std::string iso_now_text(std::chrono::system_clock::time_point t);
std::string random_uuid_v4();

struct JsonPathSegment {
    struct Key {
        std::string name;
        bool operator==(const Key&) const = default;
    };
    struct Index {
        std::uint64_t index = 0;
        bool operator==(const Index&) const = default;
    };
    std::variant<Key, Index> segment;
    bool operator==(const JsonPathSegment&) const = default;
};

std::vector<JsonPathSegment> parse_json_path(std::string_view path);

// The text of the value at `path`: a string's content, anything else as
// compact JSON (members in ascending byte order). None when not found.
std::optional<std::string> lookup_json_path(const nlohmann::json& value, std::string_view path);

// A body or step text read as JSON (strict, nesting bounded); none when it
// is no JSON text.
std::optional<nlohmann::json> parse_json_text(std::string_view text);

}  // namespace corvane_client::protocols

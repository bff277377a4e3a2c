// Reading helpers for the externally tagged enumerations of the request
// model ("Name" for variants without content, {"Name": content} otherwise).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace corvane_client::models::detail {

// Index of `ref.name` in `names`, or "unknown variant" listing them all.
inline json::JResult<std::size_t> variant_index(const json::VariantRef& ref,
                                                 const std::vector<std::string_view>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == ref.name) return i;
    return json::fail(json::unknown_variant(ref.name, names, ref.name_end));
}

// A whole enumeration of variants without content, read to its index.
inline json::JResult<std::size_t> read_unit_enum(const json::Value& v, std::string_view enum_name,
                                                  const std::vector<std::string_view>& names) {
    auto ref = json::read_external_variant(v, enum_name);
    if (!ref) return json::fail(std::move(ref).error());
    auto index = variant_index(*ref, names);
    if (!index) return index;
    if (auto e = json::expect_unit(*ref)) return json::fail(std::move(*e));
    return index;
}

}  // namespace corvane_client::models::detail

// Checks on what the GraphQL tab sends: a quick syntactic look at the
// query text (how it opens, closed strings, block strings and comments,
// balanced brackets) and the variables text as one JSON value. Failures
// are Validation errors ("Validation error: ...").
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/app_error.hpp"

namespace corvane_client::protocols::graphql {

// Positions are counted in the text trimmed of Unicode white space, lines
// and columns (code points) from 1. The first problem found is reported.
AppResult<void> validate_graphql_query(std::string_view query);

// A blank text gives null; otherwise the whole text as one JSON value, or
// "Invalid variables JSON: {reader's message}".
AppResult<nlohmann::json> parse_graphql_variables(std::string_view text);

}  // namespace corvane_client::protocols::graphql

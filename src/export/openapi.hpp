// Writing a collection as an OpenAPI 3.0.3 document inferred from its saved
// requests: one server, one path template per distinct URL path (numeric
// segments become "{id}"), one operation per request and method.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "models/collection.hpp"

namespace corvane_client::export_ {

// The document text, pretty-printed with two spaces per level. Fails only
// with a serialization error of the JSON writer.
AppResult<std::string> export_collection_openapi(const models::Collection& collection,
                                                 const std::vector<models::CollectionFolder>& folders,
                                                 const std::vector<models::CollectionRequest>& requests);

// "/users/42/orders/7" -> "/users/{id}/orders/{id}": a query or fragment
// cut off (a URL text that does not parse holds them), leading and
// trailing "/" removed, numeric segments replaced, "/" put in front.
std::string openapi_path_template(std::string_view path);

// "Get User #1" -> "get_user_1": letters and digits lower-cased, runs of
// anything else joined as one "_", none at either end.
std::string openapi_operation_id(std::string_view name);

}  // namespace corvane_client::export_

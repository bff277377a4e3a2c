// Re-lays a GraphQL document out in one pass: a line break and indentation
// after every opening bracket and comma and before every closing bracket,
// runs of blanks collapsed, strings and comments copied unchanged. No
// parser: it checks nothing, pairs no brackets and never fails.
#pragma once

#include <string>
#include <string_view>

namespace corvane_client::protocols::graphql {

std::string prettify_graphql_query(std::string_view query);

}  // namespace corvane_client::protocols::graphql

// The GraphQL tab's view: the endpoint bar, the options row, the five
// request sections (Query, Variables, Headers, Auth, Schema) with the
// schema explorer, and below them the subscription status with its event
// log and the response pane. Pure functions of the tab, the appearance and
// the size of the area.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/labels.hpp"
#include "protocols/graphql_schema.hpp"
#include "ui/app/graphql_tab.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::graphql_view {

Element<GraphQLMessage> view_graphql(const GraphQLTabState& tab, bool dark, float width, float height);
Element<GraphQLMessage> view_graphql_auth(const GraphQLTabState& tab);
// Below this height of the tool's area (a window near its smallest) the
// response pane takes the larger share and the subscription log is short.
inline constexpr float kCompactGraphqlHeight = 560;
// The subscription block and the response pane.
Element<GraphQLMessage> view_graphql_response_area(const GraphQLTabState& tab, bool dark,
                                                   std::chrono::steady_clock::time_point now, bool compact = false);
Element<GraphQLMessage> view_schema_explorer(const GraphQLTabState& tab, const protocols::graphql::SchemaModel& schema,
                                             float width);

// The code colours of the tab's editors: its own theme, or Solarized Dark
// (dark) and Inspired GitHub (light) when it follows the appearance.
CodeTheme graphql_code_theme(std::uint8_t highlight_theme, bool dark);

// Texts of the response pane.
std::string graphql_sending_text(std::chrono::steady_clock::duration elapsed);  // "Sending request... (245ms)"
std::string graphql_response_size_text(std::uint64_t bytes);                   // "1024 B", "1.5 KB"
std::string graphql_preview_notice(std::size_t full_bytes);
std::string graphql_status_badge_text(std::uint16_t status);                   // "200 OK", "599 "
// The newest ten event lines, oldest first: "{id, first 8 bytes}: {summary}".
std::vector<std::string> graphql_event_lines(const GraphQLTabState& tab);

// Most types the explorer's list shows at once; a longer match list ends in
// a line asking for a narrower search.
inline constexpr std::size_t kSchemaTypeListLimit = 400;

}  // namespace corvane_client::ui::views::graphql_view

// Small pieces the GraphQL view's parts share: the message and element
// types they build with, the view's own fixed status colours, and the
// parts that view_graphql puts together (each defined in the file of its
// concern).
#pragma once

#include <chrono>
#include <optional>

#include "common/labels.hpp"
#include "common/text.hpp"
#include "protocols/graphql_schema.hpp"
#include "ui/app/graphql_tab.hpp"
#include "ui/theme/styles.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace gql = protocols::graphql;
using GM = GraphQLMessage;
using w = Widgets<GraphQLMessage>;
using E = Element<GraphQLMessage>;

// The view keeps these colours in both appearances.
inline constexpr Color kSuccessGreen = Color::rgb(0.2f, 0.7f, 0.3f);
inline constexpr Color kErrorRed = Color::rgb(0.8f, 0.2f, 0.2f);
inline constexpr Color kWarningAmber = Color::rgb(1.0f, 0.8f, 0.0f);
inline constexpr Color kConnectingAmber = Color::rgb(0.8f, 0.7f, 0.1f);
inline constexpr Color kDroppedOrange = Color::rgb(0.95f, 0.65f, 0.15f);
inline constexpr Color kEventGrey = Color::rgb(0.6f, 0.6f, 0.6f);
inline constexpr Color kNoticeBlue = Color::rgb(0.3f, 0.6f, 0.9f);
inline constexpr Color kNoticeGreyBlue = Color::rgb(0.5f, 0.6f, 0.8f);
inline constexpr Color kLabelGrey = Color::rgb(0.5f, 0.5f, 0.5f);
inline constexpr Color kErrorListRed = Color::rgb(0.8f, 0.3f, 0.3f);
inline constexpr Color kLocationRed = Color::rgb(0.6f, 0.4f, 0.4f);
inline constexpr Color kPathOrange = Color::rgb(0.9f, 0.7f, 0.3f);
inline constexpr Color kCodeAmber = Color::rgb(0.8f, 0.6f, 0.2f);

inline bool endpoint_ready(const GraphQLTabState& tab) { return !text::is_blank(tab.endpoint); }

// The endpoint bar and the options row (request_bar.cpp).
E endpoint_bar(const GraphQLTabState& tab, bool dark);
E options_row(const GraphQLTabState& tab);

// The request sections (request_sections.cpp).
E query_section(const GraphQLTabState& tab, CodeTheme theme, float height);
E variables_section(const GraphQLTabState& tab, CodeTheme theme);
E headers_section(const GraphQLTabState& tab);
E schema_section(const GraphQLTabState& tab, float width);

// The response pane (response_pane.cpp). `compact`: a short window.
E subscription_block(const GraphQLTabState& tab, bool compact);
E response_pane(const GraphQLTabState& tab, CodeTheme theme, std::chrono::steady_clock::time_point now, bool compact);

}  // namespace corvane_client::ui::views::graphql_view

// The WebSocket panel's view: the connection card (URL, connect button,
// status, warnings), the expandable options, TLS and handshake-header
// sections, the message log and the composer. Pure functions of the
// panel's state; every control carries its `WebSocketMessage`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/app/websocket_panel.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

using WsViewMessage = app::WebSocketMessage;
using WsElement = Element<WsViewMessage>;

// The whole panel. `workspace_height` is the height of the area the
// workspace is laid out in; `now` dates the connection age.
WsElement view_websocket(const app::WebSocketState& state, bool dark, float workspace_height);
WsElement view_websocket_at(const app::WebSocketState& state, bool dark, float workspace_height,
                            std::chrono::steady_clock::time_point now);

// The message log: header with counts and "Clear", search and frame
// filter, statistics, and the newest 200 matching entries.
WsElement view_websocket_log(const app::WebSocketState& state, bool dark,
                             std::chrono::steady_clock::time_point now);

// ---- the pieces the views are made of ------------------------------------------------------------

// Most entries the log lists, and the length of a collapsed preview.
using app::kWsLogListLimit;
inline constexpr std::size_t kWsPreviewChars = 140;

// Matching entries against the search and the frame filter.
using app::ws_log_entry_matches;
using app::ws_prepare_search;

// "{n} B" below 1024, "{:.1f} KB" below 1 MiB, else "{:.1f} MB".
std::string format_ws_size(std::uint64_t bytes);
// "{s}s", "{m}m {s}s" from a minute, "{h}h {m}m" from an hour.
std::string format_ws_age(std::uint64_t seconds);
// The local time of day ("%H:%M:%S") of a whole-seconds Unix timestamp;
// the text unchanged when it is no such number.
std::string ws_entry_time(std::string_view timestamp);
// The first 140 characters, tabs and line breaks as spaces, "…" when cut.
std::string ws_entry_preview(std::string_view data);
// The expanded body, bounded; the panel makes it when the entry is
// expanded (ui/app/websocket_panel.hpp).
using app::ws_entry_expanded_body;

// The size an entry's header shows: the payload size of the entry, except
// for pings the panel sent, whose logged data is the payload itself.
std::uint64_t ws_entry_shown_size(const protocols::websocket::WsMessage& entry);

// The height the expanded sections may take: the workspace height less
// 310, held between 102 and 280.
float ws_sections_max_height(float workspace_height);

// True when the URL is longer than four bytes and begins with "ws://".
bool ws_url_is_plaintext(std::string_view url);

}  // namespace corvane_client::ui::views

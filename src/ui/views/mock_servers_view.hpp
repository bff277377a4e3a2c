// The mock servers page of the workspace: the list of configured servers
// with their run state and the new-server form, and beside it the panel of
// the selected server (run state with Start/Stop, endpoints with search
// and editor, request log). Pure functions of the application state; every
// control carries its `MockServerMessage`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/app/state.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

using MockElement = Element<MockServerMessage>;

// Entries of the selected server the request log lists, newest first.
inline constexpr std::size_t kMockLogListLimit = 50;
// Characters of an endpoint's body its row previews.
inline constexpr std::size_t kMockBodyPreviewChars = 30;

// The list column and the selected server's panel side by side (1 : 3, the
// list at most 252 wide).
MockElement view_mock_servers_page(const AppState& state);
// The list column: header with "+", one row per server, the create form.
MockElement view_mock_servers_list(const AppState& state);
// The selected server's panel, or "Select a mock server".
MockElement view_mock_servers(const AppState& state);

// The message of the endpoint editor's method picker.
MockServerMessage endpoint_method_message(std::string method);

// ":{port} · {n} endpoint(s)".
std::string mock_server_subtitle(const models::MockServerConfig& server);
// An empty search shows every endpoint; otherwise the lower-cased method or
// path must contain the lower-cased search text.
bool mock_endpoint_matches(const models::MockEndpoint& endpoint, std::string_view search);

}  // namespace corvane_client::ui::views

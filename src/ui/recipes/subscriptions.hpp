// The long-lived sources of messages, declared from the state after every
// update: WebSocket events, keyboard shortcuts, OAuth 2.0 device polling
// per tab, native menu events, the window opening, the one-second tick
// while mock servers run, the AI answer stream, one stream per streamed
// send and the redraw clock. Streams touch no state; they share only receiver slots.
#pragma once

#include "ui/toolkit/subscription.hpp"
#include "ui/update/message.hpp"
#include "ui/recipes/namespaces.hpp"

namespace corvane_client::ui::recipes {

using AppSubscription = Subscription<Message>;

AppSubscription subscription(const AppState& state);

// The subscription kinds, as the tracker names them.
inline constexpr std::string_view kWebSocketEvents = "websocket-events";
inline constexpr std::string_view kShortcuts = "keyboard-shortcuts";
inline constexpr std::string_view kDevicePolling = "oauth2-device-polling";
inline constexpr std::string_view kMenuEvents = "menu-events";
inline constexpr std::string_view kWindowOpened = "window-opened";
inline constexpr std::string_view kTick = "tick";
inline constexpr std::string_view kAiStream = "ai-stream";
inline constexpr std::string_view kResponseStream = "response-stream";
inline constexpr std::string_view kGraphQLSubscriptionEvents = "graphql-subscription-events";
inline constexpr std::string_view kCollectionRun = "collection-run";
// While toasts are shown or the page shows a send in flight: a Noop every
// 100 ms, so that toasts fade and expire and the elapsed time of the send
// moves without waiting for the next user action (the view is rebuilt only
// after an update).
inline constexpr std::string_view kRedrawClock = "redraw-clock";

// The result a response stream yields when its channel closes early.
inline constexpr std::string_view kStreamClosedEarly = "Response stream closed before completion";

}  // namespace corvane_client::ui::recipes

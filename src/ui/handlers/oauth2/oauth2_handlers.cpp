// The OAuth 2.0 handlers of request tabs: user actions name the tab by its
// index, results of background work by its `tab_id` (update finds the tab
// and drops results of closed tabs). Every handler acts only while the
// tab's auth is OAuth 2.0.
#include <fmt/format.h>

#include "ui/handlers/handlers.hpp"
#include "ui/handlers/oauth2/oauth2_flows.hpp"

namespace corvane_client::ui::handlers {

namespace {

// Gives null both for an index past the end (index 3 with three tabs) and for a tab with another
// kind of auth. The pointer leads into the tab's own auth, so it is looked up anew in each handler
// and must not be kept in a task.
models::OAuth2Config* tab_oauth2(AppState& state, std::size_t index) {
    if (index >= state.tabs.size()) return nullptr;
    auto* oauth = state.tabs[index].auth.get<models::Auth::OAuth2>();
    return oauth ? &*oauth->config : nullptr;
}

// Captures the tab's id, not its index: if an earlier tab closes while the request runs, the tab
// at index 2 moves to index 1, but its id still finds it.
handlers::oauth2::MakeTokenMessage token_message(std::uint64_t tab_id) {
    return [tab_id](OAuth2TokenResult r) { return Message{OAuth2Token{tab_id, std::move(r)}}; };
}

handlers::oauth2::MakeDevicePollMessage poll_message(std::uint64_t tab_id) {
    return [tab_id](DeviceTokenPollResult r) { return Message{DeviceTokenPoll{tab_id, std::move(r)}}; };
}

}  // namespace

AppTask start_oauth2_authorization(AppState& state, std::size_t index) {
    auto* config = tab_oauth2(state, index);
    if (!config) return AppTask::none();
    // The index needs no second check: a non-null config means that the tab exists.
    RequestTab& tab = state.tabs[index];
    const std::uint64_t tab_id = tab.tab_id;
    // Drawn before the flow starts, so that the callback can put it in the redirect's message and
    // the list entry below can carry the same number.
    const std::uint64_t flow_id = state.next_request_id++;
    auto [task, handle] = handlers::oauth2::start_authorization(
        state, config, [tab_id, flow_id](OAuth2RedirectResult r, std::optional<std::string> verifier) {
            return Message{OAuth2Redirect{tab_id, std::move(r), std::move(verifier), flow_id}};
        });
    // A flow normally leaves the list when its redirect is handled; entries whose handle was
    // aborted are swept out here before the new one is added.
    std::erase_if(tab.oauth_tasks, [](const RequestTab::OAuthFlow& f) { return f.handle.aborted(); });
    tab.oauth_tasks.push_back({flow_id, std::move(handle)});
    // The explicit move is needed because `task` is a structured binding, which a plain return
    // would copy.
    return std::move(task);
}

// The flow is taken off the list before the result is looked at, so a failed authorization or a
// changed auth does not leave its entry behind.
AppTask handle_oauth2_redirect_result(AppState& state, std::size_t index, std::uint64_t flow_id,
                                      OAuth2RedirectResult result, std::optional<std::string> verifier) {
    if (index >= state.tabs.size()) return AppTask::none();
    // This authorization ended; the tab's others (a browser may answer a
    // later one first) stay cancellable.
    std::erase_if(state.tabs[index].oauth_tasks,
                  [flow_id](const RequestTab::OAuthFlow& f) { return f.flow_id == flow_id; });
    return handlers::oauth2::handle_redirect(state, tab_oauth2(state, index), std::move(result), std::move(verifier),
                                      "Tab not found", token_message(state.tabs[index].tab_id));
}

AppTask apply_oauth2_token_result(AppState& state, std::size_t index, OAuth2TokenResult result) {
    return handlers::oauth2::apply_token_result(state, tab_oauth2(state, index), std::move(result));
}

AppTask start_oauth2_refresh(AppState& state, std::size_t index) {
    // Checked here as well as in tab_oauth2, because the tab's id is read before the config is
    // looked up.
    if (index >= state.tabs.size()) return AppTask::none();
    const std::uint64_t tab_id = state.tabs[index].tab_id;
    return handlers::oauth2::start_refresh(state, tab_oauth2(state, index), token_message(tab_id), poll_message(tab_id));
}

// The answer carries the tab's id, and apply_device_authorization later takes it up under the
// index the tab has by then.
AppTask start_device_authorization(AppState& state, std::size_t index) {
    if (index >= state.tabs.size()) return AppTask::none();
    const std::uint64_t tab_id = state.tabs[index].tab_id;
    return handlers::oauth2::start_device_authorization(state, tab_oauth2(state, index), [tab_id](DeviceAuthorizationResult r) {
        return Message{DeviceAuthorization{tab_id, std::move(r)}};
    });
}

AppTask apply_device_authorization(AppState& state, std::size_t index, DeviceAuthorizationResult result) {
    return handlers::oauth2::apply_device_authorization(state, tab_oauth2(state, index), std::move(result));
}

AppTask apply_device_token_poll(AppState& state, std::size_t index, DeviceTokenPollResult result) {
    return handlers::oauth2::apply_device_token_poll(state, tab_oauth2(state, index), std::move(result));
}

// The text is built even if the tab has no OAuth 2.0 config, but it is then not logged. The
// temporary string lives until the call returns, which is long enough for the view passed to it.
AppTask set_device_auto_polling(AppState& state, std::size_t index, bool on) {
    return handlers::oauth2::set_auto_polling(tab_oauth2(state, index), on,
                                       on ? fmt::format("Device code auto-polling enabled for tab {}", index)
                                          : fmt::format("Device code auto-polling disabled for tab {}", index));
}

// Cancels the tab's authorizations that wait for the browser; their
// listeners close.
AppTask cancel_oauth2_authorization(AppState& state, std::size_t index) {
    if (index >= state.tabs.size()) return AppTask::none();
    RequestTab& tab = state.tabs[index];
    // Read before the exchange below empties the list.
    const bool any = !tab.oauth_tasks.empty();
    // The list is emptied first and the handles are aborted from the detached copy, so the tab
    // keeps no entry of a cancelled flow.
    for (const auto& flow : std::exchange(tab.oauth_tasks, {})) flow.handle.abort();
    // The flows are aborted whatever the tab's auth is now; only the toast depends on it. With no
    // flow waiting, nothing is shown.
    if (any && tab_oauth2(state, index)) notify_info(state.notifications, "Authorization cancelled");
    return AppTask::none();
}

}  // namespace corvane_client::ui::handlers

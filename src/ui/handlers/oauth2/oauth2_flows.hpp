// The OAuth 2.0 flows of the window over one OAuth2Config, whoever owns it
// (a request tab, the GraphQL view): the tasks that talk to the browser and
// the provider, and what their results do to the config, the credential
// store, the log and the toasts. The owner's handlers find the config (null
// when the owner's auth is not OAuth 2.0: then a flow does nothing), say
// which message a task ends in, and call these.
//
// Tasks copy what they need and touch no state; each ends in one message.
// The flows leave the config's `status` as it is: outcomes are told by
// toasts and the log, and the panel shows the tokens themselves.
// No token, refresh token, client secret, code or verifier is ever logged
// or shown: error texts of the token endpoints come scrubbed from the data
// layer, and the toasts name only the outcome.
//
// Credential-store writes use the session's store; a state without one
// (made without boot) keeps the tokens in the config and logs that they
// were not stored. Pages go to the session's browser, or to xdg-open when
// the state has none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "http_client/client.hpp"
#include "models/auth.hpp"
#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::oauth2 {

using MakeRedirectMessage = std::function<Message(OAuth2RedirectResult, std::optional<std::string> verifier)>;
using MakeTokenMessage = std::function<Message(OAuth2TokenResult)>;
using MakeDeviceAuthorizationMessage = std::function<Message(DeviceAuthorizationResult)>;
using MakeDevicePollMessage = std::function<Message(DeviceTokenPollResult)>;

// "Get Authorization": a new state and (with PKCE) verifier, the verifier
// stored, then the browser task; the returned handle cancels it (which
// closes its listener). No config: no task and an empty handle.
std::pair<AppTask, AbortHandle> start_authorization(AppState& state, models::OAuth2Config* config,
                                                    MakeRedirectMessage make);

// The browser's answer. No config (the owner's auth is no longer OAuth
// 2.0) gives the error toast `lost_text`. Otherwise the code exchange with
// the verifier the flow started with.
AppTask handle_redirect(AppState& state, models::OAuth2Config* config, OAuth2RedirectResult result,
                        std::optional<std::string> verifier, std::string_view lost_text, MakeTokenMessage make);

// "Get Token": one device poll while a device code is held, else the
// refresh, else the warning "No refresh token available. Get a new token
// first.".
AppTask start_refresh(AppState& state, models::OAuth2Config* config, MakeTokenMessage make_token,
                      MakeDevicePollMessage make_poll);

// The code exchange's or the refresh's answer.
AppTask apply_token_result(AppState& state, models::OAuth2Config* config, OAuth2TokenResult result);

// "Start Device Authorization".
AppTask start_device_authorization(AppState& state, models::OAuth2Config* config,
                                   MakeDeviceAuthorizationMessage make);
// Its answer: the code shown, polling on; the task opens the verification
// page in the browser.
AppTask apply_device_authorization(AppState& state, models::OAuth2Config* config, DeviceAuthorizationResult result);
// One poll's answer (manual or from the polling subscription).
AppTask apply_device_token_poll(AppState& state, models::OAuth2Config* config, DeviceTokenPollResult result);

// The auto-polling switch: sets it and logs `logged` at info level (the
// owner names itself in the text).
AppTask set_auto_polling(models::OAuth2Config* config, bool on, std::string_view logged);

// One poll of the token endpoint with the config's device code, holding
// copies of what it sends: the manual poll and the polling subscription
// both run it.
struct DevicePoll {
    http_client::HttpClient client;
    std::string token_url;
    std::string device_code;
    std::string client_id;
    std::string client_secret;
};
DevicePoll device_poll(const http_client::HttpClient& client, const models::OAuth2Config& config);
boost::asio::awaitable<DeviceTokenPollResult> poll_device(DevicePoll poll);

}  // namespace corvane_client::ui::handlers::oauth2

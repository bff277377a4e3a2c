// The OAuth 2.0 flows of the window over one OAuth2Config, whoever owns it
// (a request tab, the GraphQL view): the tasks that talk to the browser and
// the provider, and what their results do to the config, the credential
// store, the log and the toasts. The owner's handlers find the config, say
// which message a task ends in, and call these.
//
// Tasks copy what they need and touch no state; each ends in one message.
// The flows leave the config's `status` as it is: outcomes are told by
// toasts and the log, and the panel shows the tokens themselves.
// No token, refresh token, client secret, code or verifier is ever logged
// or shown: error texts of the token endpoints come scrubbed from the data
// layer, and the toasts name only the outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "models/auth.hpp"
#include "ui/update/message.hpp"

namespace corvane_client::ui::app::oauth2_ui {

using MakeRedirectMessage = std::function<Message(OAuth2RedirectResult, std::optional<std::string> verifier)>;
using MakeTokenMessage = std::function<Message(OAuth2TokenResult)>;
using MakeDeviceAuthorizationMessage = std::function<Message(DeviceAuthorizationResult)>;
using MakeDevicePollMessage = std::function<Message(DeviceTokenPollResult)>;

// "Get Authorization": a new state and (with PKCE) verifier, the verifier
// stored, then the browser task; the returned handle cancels it (which
// closes its listener).
std::pair<AppTask, AbortHandle> start_authorization(AppState& state, models::OAuth2Config& config,
                                                    MakeRedirectMessage make);

// The browser's answer. `owner_lost` (the owner's auth is no longer OAuth
// 2.0) gives the error toast `lost_text`. Otherwise the code exchange with
// the verifier the flow started with.
AppTask handle_redirect(AppState& state, models::OAuth2Config* config, OAuth2RedirectResult result,
                        std::optional<std::string> verifier, std::string_view lost_text, MakeTokenMessage make);

// "Get Token": one device poll while a device code is held, else the
// refresh, else the warning "No refresh token available. Get a new token
// first.".
AppTask start_refresh(AppState& state, models::OAuth2Config& config, MakeTokenMessage make_token,
                      MakeDevicePollMessage make_poll);

// The code exchange's or the refresh's answer.
void apply_token_result(AppState& state, models::OAuth2Config& config, OAuth2TokenResult result);

// "Start Device Authorization".
AppTask start_device_authorization(AppState& state, models::OAuth2Config& config,
                                   MakeDeviceAuthorizationMessage make);
// Its answer: the code shown, polling on; the task opens the verification
// page in the browser.
AppTask apply_device_authorization(AppState& state, models::OAuth2Config& config, DeviceAuthorizationResult result);
// One poll's answer (manual or from the polling subscription).
void apply_device_token_poll(AppState& state, models::OAuth2Config& config, DeviceTokenPollResult result);

}  // namespace corvane_client::ui::app::oauth2_ui

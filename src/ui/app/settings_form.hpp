// The settings page's form: its texts and toggles, the messages of the
// page, filling the form from a configuration, reading its texts back into
// a `GlobalConfig`, and resetting it to the defaults.
//
// Editing a field only changes the form; nothing reaches the network
// settings in force before Save or Reset, which the settings handler does
// with `settings_form_to_global_config` and `reset_settings_form`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/labels.hpp"
#include "common/out_of_line.hpp"
#include "models/request_config.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

struct SettingsForm {
    std::string timeout_text = "30";
    std::string max_redirects_text = "10";
    std::string retry_count_text = "0";
    std::string backoff_text = "1000";
    std::string proxy_url_text;
    std::string proxy_username_text;
    std::string proxy_password_text;
    std::string ca_cert_path_text;
    std::string client_cert_path_text;
    std::string client_key_path_text;
    std::string user_agent_text = models::default_request_config().user_agent;
    std::string max_body_size_text = "10";
    bool follow_redirects = true;
    bool verify_tls = true;
    bool cookie_store = true;
    bool show_ai_button = true;
    CodeTheme code_theme = CodeTheme::MatchAppearance;
    bool operator==(const SettingsForm&) const = default;
};

// The settings page's message; the variant's order is the tag order.
struct SettingsMessage {
    struct Back {};
    struct ToggleDarkMode {};
    struct CodeThemeSelected { CodeTheme theme = CodeTheme::MatchAppearance; };
    struct TimeoutChanged { std::string text; };
    struct FollowRedirectsToggled { bool on = false; };
    struct MaxRedirectsChanged { std::string text; };
    struct RetryCountChanged { std::string text; };
    struct BackoffChanged { std::string text; };
    struct ProxyUrlChanged { std::string text; };
    struct ProxyUsernameChanged { std::string text; };
    struct ProxyPasswordChanged { std::string text; };
    struct VerifyTlsToggled { bool on = false; };
    struct CookieStoreToggled { bool on = false; };
    struct CaCertPathChanged { std::string text; };
    struct ClientCertPathChanged { std::string text; };
    struct ClientKeyPathChanged { std::string text; };
    struct UserAgentChanged { std::string text; };
    struct MaxBodySizeChanged { std::string text; };
    struct ClearKeychainSecrets {};
    struct ShowAiButtonToggled { bool on = false; };
    struct ConfigureAiProviders {};
    struct Save {};
    struct ResetDefaults {};
    // The settings written off the window's thread (the proxy credentials
    // into the credential store, the rest into the database) after Save or
    // Reset (`reset`): the text of why the database write failed, if it did.
    struct Stored { bool reset = false; std::optional<std::string> error; };
    using Value = std::variant<Back, ToggleDarkMode, CodeThemeSelected, TimeoutChanged, FollowRedirectsToggled,
                               MaxRedirectsChanged, RetryCountChanged, BackoffChanged, ProxyUrlChanged,
                               ProxyUsernameChanged, ProxyPasswordChanged, VerifyTlsToggled, CookieStoreToggled,
                               CaCertPathChanged, ClientCertPathChanged, ClientKeyPathChanged, UserAgentChanged,
                               MaxBodySizeChanged, ClearKeychainSecrets, ShowAiButtonToggled, ConfigureAiProviders,
                               Save, ResetDefaults, Stored>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(SettingsMessage);
    CORVANE_DECLARE_VALUE_MEMBERS(SettingsMessage);  // defined in settings_form.cpp
};

// Applies the form's part of a message: the text and toggle fields,
// `code_theme` and `show_ai_button` (texts are stored whole, untrimmed).
// Returns false for the messages that have no form part (Back, dark mode,
// keychain, AI providers, Save, Reset); the handler does everything beyond
// the form.
bool update_settings_form(SettingsForm& form, const SettingsMessage& message);

// Writes the form from a configuration: the whole seconds of the time-out,
// "follow" unless the policy is NoFollow, the limit of Limited(n) or "10",
// the retry numbers, the proxy (URL, or the proxy record's URL, and its
// credentials), TLS flag and paths, user agent, cookie store, and the body
// limit in whole MiB. `show_ai_button` and `code_theme` are left alone.
void fill_settings_form(SettingsForm& form, const models::GlobalConfig& config);

// The configuration the form's texts describe. A numeric text that is not
// an unsigned decimal number of its width (an optional "+" and digits only)
// gives the field's default: time-out 30 s, max redirects 10, retries 0,
// back-off 1000 ms, body limit 10 MiB (the byte count saturates). The
// redirect policy is NoFollow when off, else Limited(n) for n > 0 and
// Follow for 0. A proxy needs a URL; its credentials need a user name.
// Empty TLS paths are absent.
models::GlobalConfig settings_form_to_global_config(const SettingsForm& form);

// What `settings_form_to_global_config` did not take as typed, one text per
// field naming it (for example "Timeout (s): \"abc\" is not a whole number;
// 30 is used"); empty when every field was read as typed.
std::vector<std::string> settings_form_substitutions(const SettingsForm& form);

// The defaults that Reset installs.
models::GlobalConfig default_global_config();
// Fills the form with the defaults and turns the AI button on; the code
// theme stays. Returns the defaults.
models::GlobalConfig reset_settings_form(SettingsForm& form);

// A request tab's settings after Save: a copy of the global ones, keeping
// the tab's own permission to retry non-idempotent methods.
models::RequestConfig tab_config_after_save(const models::RequestConfig& tab, const models::RequestConfig& global);

}  // namespace corvane_client::ui::app

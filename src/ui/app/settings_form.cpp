/*
 * Converts between the settings form, which holds numbers and paths as typed text, and the global
 * configuration. Messages write single form fields through FormEdit without checking them; numbers
 * are read only in settings_form_to_global_config, which puts a default in place of each one it
 * cannot read. settings_form_substitutions reads through the same NumberField constants, so its
 * notices name the defaults the conversion uses. fill_settings_form goes the other way, and a
 * reset is that fill with the default configuration.
 */
#include "ui/app/settings_form.hpp"

#include <limits>
#include <type_traits>

#include "common/text.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_MEMBERS(SettingsMessage);

namespace {

using Msg = SettingsMessage;

constexpr std::uint64_t kMiB = 1024 * 1024;

// One numeric field of the form: its label, its width and its default.
struct NumberField {
    const char* label;
    // Must not exceed what the target field can hold: the conversion casts the redirect and retry
    // counts to 32 bits without another check.
    std::uint64_t max;
    // Used by the conversion and quoted in the notice, so the two cannot drift apart.
    std::uint64_t fallback;
};
constexpr NumberField kTimeout{"Timeout (s)", std::numeric_limits<std::uint64_t>::max(), 30};
constexpr NumberField kMaxRedirects{"Max redirects", std::numeric_limits<std::uint32_t>::max(), 10};
constexpr NumberField kRetryCount{"Retry count", std::numeric_limits<std::uint32_t>::max(), 0};
constexpr NumberField kBackoff{"Backoff (ms)", std::numeric_limits<std::uint64_t>::max(), 1000};
constexpr NumberField kMaxBodySize{"Max body size (MB)", std::numeric_limits<std::uint64_t>::max(), 10};

std::optional<std::uint64_t> read_number(const std::string& text, const NumberField& field) {
    return text::parse_unsigned_text(text, field.max);
}

std::uint64_t number_or_default(const std::string& text, const NumberField& field) {
    return read_number(text, field).value_or(field.fallback);
}

// An empty box means no path, so the configuration holds none instead of an empty path.
std::optional<std::string> path_or_none(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Visitor with one overload for each message that edits a field. A new field message needs its own
// overload here; otherwise the catch-all takes it and the edit is silently lost.
struct FormEdit {
    SettingsForm& f;

    bool operator()(const Msg::CodeThemeSelected& m) const { return set(f.code_theme, m.theme); }
    bool operator()(const Msg::TimeoutChanged& m) const { return set(f.timeout_text, m.text); }
    bool operator()(const Msg::FollowRedirectsToggled& m) const { return set(f.follow_redirects, m.on); }
    bool operator()(const Msg::MaxRedirectsChanged& m) const { return set(f.max_redirects_text, m.text); }
    bool operator()(const Msg::RetryCountChanged& m) const { return set(f.retry_count_text, m.text); }
    bool operator()(const Msg::BackoffChanged& m) const { return set(f.backoff_text, m.text); }
    bool operator()(const Msg::ProxyUrlChanged& m) const { return set(f.proxy_url_text, m.text); }
    bool operator()(const Msg::ProxyUsernameChanged& m) const { return set(f.proxy_username_text, m.text); }
    bool operator()(const Msg::ProxyPasswordChanged& m) const { return set(f.proxy_password_text, m.text); }
    bool operator()(const Msg::VerifyTlsToggled& m) const { return set(f.verify_tls, m.on); }
    bool operator()(const Msg::CookieStoreToggled& m) const { return set(f.cookie_store, m.on); }
    bool operator()(const Msg::CaCertPathChanged& m) const { return set(f.ca_cert_path_text, m.text); }
    bool operator()(const Msg::ClientCertPathChanged& m) const { return set(f.client_cert_path_text, m.text); }
    bool operator()(const Msg::ClientKeyPathChanged& m) const { return set(f.client_key_path_text, m.text); }
    bool operator()(const Msg::UserAgentChanged& m) const { return set(f.user_agent_text, m.text); }
    bool operator()(const Msg::MaxBodySizeChanged& m) const { return set(f.max_body_size_text, m.text); }
    bool operator()(const Msg::ShowAiButtonToggled& m) const { return set(f.show_ai_button, m.on); }
    // The overloads above win for their own types, so this takes only the remaining messages.
    // False tells the caller that the message was no form edit and the form is unchanged.
    template <class Other>
    bool operator()(const Other&) const {
        return false;
    }

    // T is deduced from both arguments, so a message whose value type differs from its field does
    // not compile.
    template <class T>
    static bool set(T& field, const T& value) {
        field = value;
        // True means the message was a field edit, even when the new value equals the old one.
        return true;
    }
};

}  // namespace

bool update_settings_form(SettingsForm& form, const SettingsMessage& message) {
    return std::visit(FormEdit{form}, message.value);
}

// Overwrites the fields that come from the configuration; the code theme and the AI button switch
// are not touched.
void fill_settings_form(SettingsForm& form, const models::GlobalConfig& config) {
    const auto& c = config.request_config;
    form.timeout_text = std::to_string(c.timeout.secs);
    form.follow_redirects = c.redirect_policy.kind != models::RedirectPolicy::Kind::NoFollow;
    // The limit is read only under the Limited kind. The other kinds show 10, the number
    // kMaxRedirects falls back to, so the box is not left empty.
    form.max_redirects_text = c.redirect_policy.kind == models::RedirectPolicy::Kind::Limited
                                  ? std::to_string(c.redirect_policy.limit)
                                  : std::string("10");
    form.retry_count_text = std::to_string(c.retry.max_retries);
    form.backoff_text = std::to_string(c.retry.backoff_ms);
    // proxy_url takes precedence over the address in the proxy record; with neither, the old text
    // must be cleared or it would survive the fill.
    if (c.proxy_url) form.proxy_url_text = *c.proxy_url;
    else if (c.proxy) form.proxy_url_text = c.proxy->url;
    else form.proxy_url_text.clear();
    const bool has_auth = c.proxy && c.proxy->auth;
    form.proxy_username_text = has_auth ? c.proxy->auth->username : std::string();
    form.proxy_password_text = has_auth ? c.proxy->auth->password : std::string();
    form.verify_tls = c.tls.verify_ssl;
    form.cookie_store = c.cookie_store;
    form.ca_cert_path_text = c.tls.ca_cert_path.value_or("");
    form.client_cert_path_text = c.tls.client_cert_path.value_or("");
    form.client_key_path_text = c.tls.client_key_path.value_or("");
    form.user_agent_text = c.user_agent;
    // Whole-number division rounds down: 10485760 bytes show as "10", and one and a half MiB as
    // "1".
    form.max_body_size_text = std::to_string(config.max_body_size / kMiB);
}

models::GlobalConfig settings_form_to_global_config(const SettingsForm& form) {
    models::GlobalConfig out;
    auto& c = out.request_config;
    c.timeout = models::Duration{number_or_default(form.timeout_text, kTimeout), 0};
    const auto redirects = static_cast<std::uint32_t>(number_or_default(form.max_redirects_text, kMaxRedirects));
    c.max_redirects = redirects;
    // Switching redirects off wins over the count. With them on, 5 gives limited(5) and 0 gives
    // follow(), so 0 does not mean "none".
    if (!form.follow_redirects) c.redirect_policy = models::RedirectPolicy::no_follow();
    else if (redirects > 0) c.redirect_policy = models::RedirectPolicy::limited(redirects);
    else c.redirect_policy = models::RedirectPolicy::follow();
    c.retry.max_retries = static_cast<std::uint32_t>(number_or_default(form.retry_count_text, kRetryCount));
    c.retry.backoff_ms = number_or_default(form.backoff_text, kBackoff);
    c.retry.allow_non_idempotent = false;
    // The form's proxy is written as a record only. fill_settings_form prefers proxy_url, so a
    // value left there would hide the record.
    c.proxy_url.reset();
    if (!form.proxy_url_text.empty()) {
        models::ProxyConfig proxy;
        proxy.url = form.proxy_url_text;
        // The user name decides whether there are credentials; a password alone is dropped, and
        // settings_form_substitutions reports it.
        if (!form.proxy_username_text.empty())
            proxy.auth = models::ProxyAuth{form.proxy_username_text, form.proxy_password_text};
        c.proxy = std::move(proxy);
    }
    c.tls.ca_cert_path = path_or_none(form.ca_cert_path_text);
    c.tls.client_cert_path = path_or_none(form.client_cert_path_text);
    c.tls.client_key_path = path_or_none(form.client_key_path_text);
    c.tls.verify_ssl = form.verify_tls;
    c.user_agent = form.user_agent_text;
    c.cookie_store = form.cookie_store;
    // These fields have no box on the form, so they get fixed values.
    c.keyring_revision.reset();
    c.inherit_network_settings = false;
    c.secret_header_names.clear();

    const std::uint64_t mib = number_or_default(form.max_body_size_text, kMaxBodySize);
    // Dividing the maximum first detects overflow before it happens: 2^44 MiB would be 2^64 bytes
    // and wrap to 0, so from there on the size is held at the largest value.
    out.max_body_size = mib > std::numeric_limits<std::uint64_t>::max() / kMiB ? std::numeric_limits<std::uint64_t>::max()
                                                                               : mib * kMiB;
    return out;
}

std::vector<std::string> settings_form_substitutions(const SettingsForm& form) {
    std::vector<std::string> out;
    const auto check = [&](const std::string& text, const NumberField& field) {
        // A readable number adds nothing. For "abc" as the timeout the notice reads: Timeout (s):
        // "abc" is not a whole number; 30 is used.
        if (read_number(text, field)) return;
        out.push_back(std::string(field.label) + ": \"" + text + "\" is not a whole number; " +
                      std::to_string(field.fallback) + " is used");
    };
    check(form.timeout_text, kTimeout);
    check(form.max_redirects_text, kMaxRedirects);
    check(form.retry_count_text, kRetryCount);
    check(form.backoff_text, kBackoff);
    check(form.max_body_size_text, kMaxBodySize);
    // Mirrors the condition under which the conversion drops the password; the two have to change
    // together. Without a proxy address there is no proxy at all, so nothing is reported.
    if (!form.proxy_url_text.empty() && form.proxy_username_text.empty() && !form.proxy_password_text.empty())
        out.push_back("Proxy: the password is not used without a user name");
    return out;
}

models::GlobalConfig default_global_config() {
    return models::GlobalConfig{models::default_request_config(), models::kDefaultMaxBodySize};
}

// Returns the same configuration the form was filled from, so the caller need not convert the form
// back. The AI button is set separately because the fill leaves it alone.
models::GlobalConfig reset_settings_form(SettingsForm& form) {
    auto defaults = default_global_config();
    fill_settings_form(form, defaults);
    form.show_ai_button = true;
    return defaults;
}

// The saved global settings replace the tab's, with one exception: the form writes
// allow_non_idempotent as false, so copying that too would switch off the tab's own choice.
models::RequestConfig tab_config_after_save(const models::RequestConfig& tab, const models::RequestConfig& global) {
    models::RequestConfig out = global;
    out.retry.allow_non_idempotent = tab.retry.allow_non_idempotent;
    return out;
}

}  // namespace corvane_client::ui::app

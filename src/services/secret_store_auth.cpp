// The secret fields of request authentication and proxy settings, moved
// into the credential store before a record is saved and back after it is
// loaded.
#include <array>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/log.hpp"
#include "common/url.hpp"
#include "common/redact.hpp"
#include "persistence/global_config_store.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {
namespace {

// Moves the secrets of auth and proxy settings between the records in memory and the credential
// store, and writes the auth text that is saved in their place. The auth functions share one list
// of pointers to secret fields, so storing, restoring, serializing and collecting agree on what is
// secret. The proxy functions change the config they are given: storing cuts secrets out of it,
// restoring writes them back, so anything needed from it must be read first. Auth calls stop at
// the first store error, while proxy calls log an error and go on. The global proxy adds a note in
// the database that spares a look-up.
static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";

using models::Auth;

bool is_placeholder(std::string_view value) { return redact::template_placeholder_name(value).has_value(); }

// Values that never go to the store: nothing, a variable placeholder whose
// value comes from the variables at send time, or the redaction marker.
bool is_storable_secret(std::string_view value) {
    return !value.empty() && !is_placeholder(value) && value != redact::kRedacted;
}

// `value` points into the Auth given to secret_fields, so an entry is valid only while that Auth
// lives and keeps its kind.
struct SecretField {
    std::string_view store_field;
    std::string* value;
};

// The secret fields of an auth, in store order; none for None.
std::vector<SecretField> secret_fields(Auth& auth) {
    std::vector<SecretField> out;
    if (auto* b = auth.get<Auth::BearerToken>()) out.push_back({"token", &b->token});
    if (auto* b = auth.get<Auth::Basic>()) out.push_back({"pass", &b->pass});
    if (auto* k = auth.get<Auth::ApiKey>()) out.push_back({"value", &k->value});
    if (auto* d = auth.get<Auth::Digest>()) out.push_back({"pass", &d->pass});
    // OAuth2 is the one kind with several entries. They are reached through `config`, which must
    // be set.
    if (auto* o = auth.get<Auth::OAuth2>()) {
        out.push_back({"access_token", &o->config->access_token});
        out.push_back({"refresh_token", &o->config->refresh_token});
        out.push_back({"client_secret", &o->config->client_secret});
    }
    return out;
}

// Empties real values and the redaction marker alike. An empty field is also what
// restore_auth_secrets takes as the sign to ask the store.
void keep_only_placeholder(std::string& value) {
    if (!is_placeholder(value)) value.clear();
}

// Every name secret_fields can give; "pass" serves both Basic and Digest. Deletion goes by this
// list without seeing an auth, so it also reaches entries left by a kind the record had before. A
// field added to secret_fields must be added here too, or its entry outlives the record.
const std::vector<std::string>& auth_store_fields() {
    static const std::vector<std::string> fields = {"token", "pass", "value", "access_token", "refresh_token",
                                                    "client_secret"};
    return fields;
}

const std::vector<std::string>& proxy_store_fields() {
    static const std::vector<std::string> fields = {"pass", "url", "proxy_url"};
    return fields;
}

bool has_credentials(const url::Url& u) { return !u.username().empty() || !u.password().empty(); }

// "user:pw@host:3128" without a scheme: user information before the last
// '@' of the authority.
bool schemeless_has_credentials(std::string_view text) {
    if (text.find("://") != std::string_view::npos) return false;
    // The cut at the first '/', '?' or '#' keeps an '@' of the path from counting: "host:3128/a@b"
    // is searched as "host:3128" and has none.
    return text.substr(0, text.find_first_of("/?#")).find('@') != std::string_view::npos;
}

bool text_has_credentials(std::string_view text) {
    if (schemeless_has_credentials(text)) return true;
    auto parsed = url::Url::parse(text);
    // Text that does not parse as a URL counts as having no credentials.
    return parsed && has_credentials(*parsed);
}

}  // namespace

std::vector<NewSecret> new_auth_secrets(std::string_view key, const Auth& auth) {
    std::vector<NewSecret> out;
    // secret_fields needs an Auth it can point into, and the loop moves the values out, so the
    // caller's auth is left whole by working on a copy.
    Auth copy = auth;
    for (const auto& field : secret_fields(copy))
        if (is_storable_secret(*field.value))
            out.push_back({SecretCategory::Auth, std::string(key), std::string(field.store_field), std::move(*field.value)});
    return out;
}

// Fields that are empty, placeholders or redacted are skipped, and their existing entries stay as
// they are. Entries written before a failure stay too: if "refresh_token" fails, "access_token" is
// already stored and "client_secret" is not tried.
AppResult<void> store_auth_secrets(SecretStore& store, std::string_view key, const Auth& auth) {
    for (const auto& entry : new_auth_secrets(key, auth))
        if (auto stored = set_secret(store, entry.category, entry.key, entry.field, entry.value); !stored) return stored;
    return {};
}

// Names the fields restore_auth_secrets would ask the store for; both go by the same test for
// emptiness and must change together. The names view string literals, so they outlive the copy.
std::vector<std::string_view> auth_fields_to_restore(const Auth& auth) {
    std::vector<std::string_view> out;
    Auth copy = auth;
    for (const auto& field : secret_fields(copy))
        if (field.value->empty()) out.push_back(field.store_field);
    return out;
}

AppResult<void> restore_auth_secrets(SecretStore& store, SecretCategory category, std::string_view key, Auth& auth) {
    for (const auto& field : secret_fields(auth)) {
        // A field with text holds a placeholder or a value already present, and neither may be
        // overwritten.
        if (!field.value->empty()) continue;
        auto stored = get_secret(store, category, key, field.store_field);
        if (!stored) return err(std::move(stored).error());
        // No entry in the store is not an error: the field just stays empty.
        if (*stored) *field.value = std::move(**stored);
    }
    return {};
}


void delete_auth_and_proxy_secrets(SecretStore& store, std::string_view key) {
    delete_secret_fields(store, SecretCategory::Auth, key, auth_store_fields());
    delete_secret_fields(store, SecretCategory::Proxy, key, proxy_store_fields());
}

std::string serialize_auth_without_secrets(const Auth& auth) {
    Auth copy = auth;
    for (const auto& field : secret_fields(copy)) keep_only_placeholder(*field.value);
    // These values belong to a sign-in in progress and are not in secret_fields, so the loop above
    // does not reach them. The endpoints are kept, but only as redact_url returns them.
    if (auto* o = copy.get<Auth::OAuth2>()) {
        auto& c = *o->config;
        c.pkce_verifier.reset();
        c.device_code.clear();
        c.user_code.clear();
        c.verification_uri.clear();
        for (std::string* endpoint : {&c.auth_url, &c.token_url, &c.device_auth_url, &c.redirect_uri})
            *endpoint = redact::redact_url(*endpoint, true);
        c.status = models::OAuth2Status::idle();
    }
    return json::to_text(copy);
}

namespace {

std::string* basic_or_digest_password(Auth& auth) {
    if (auto* b = auth.get<Auth::Basic>()) return &b->pass;
    if (auto* d = auth.get<Auth::Digest>()) return &d->pass;
    return nullptr;
}

}  // namespace

// Saves a Basic or Digest password as the redaction marker, so that the text tells "has a
// password" from "has none". A placeholder, or any other kind of auth, goes through
// serialize_auth_without_secrets instead.
std::string serialize_saved_auth(const Auth& auth) {
    Auth copy = auth;
    std::string* pass = basic_or_digest_password(copy);
    if (!pass || is_placeholder(*pass)) return serialize_auth_without_secrets(auth);
    // Placeholders have left above, so only an empty password gives false. One that is already the
    // marker keeps it, so saving a record whose password was not restored does not lose the mark.
    const bool stored = is_storable_secret(*pass) || *pass == redact::kRedacted;
    *pass = stored ? std::string(redact::kRedacted) : std::string();
    return json::to_text(copy);
}

// Undoes the mark set by serialize_saved_auth. It has to run before restore_auth_secrets, which
// skips fields with text and would leave the marker as the password. The result tells the caller
// that a stored password is expected.
bool clear_stored_password_mark(Auth& auth) {
    std::string* pass = basic_or_digest_password(auth);
    if (!pass || *pass != redact::kRedacted) return false;
    pass->clear();
    return true;
}

// The list can hold empty strings and placeholders, so a caller that searches text for these
// values must allow for them.
std::vector<std::string> auth_secret_values(const Auth& auth) {
    std::vector<std::string> out;
    if (const auto* b = auth.get<Auth::Basic>()) {
        out.push_back(b->pass);
        // HTTP Basic sends user and password joined and base64-encoded, a form in which the plain
        // password cannot be found, so it is listed as a value of its own.
        if (!b->pass.empty() && !is_placeholder(b->pass)) out.push_back(base64::basic_credentials(b->user, b->pass));
        return out;
    }
    Auth copy = auth;
    for (const auto& field : secret_fields(copy)) out.push_back(std::move(*field.value));
    return out;
}

// ---- proxy ------------------------------------------------------------------------

bool proxy_url_has_credentials(const models::RequestConfig& config) {
    if (config.proxy && text_has_credentials(config.proxy->url)) return true;
    return config.proxy_url && text_has_credentials(*config.proxy_url);
}

// A user name alone counts when it is in a URL but not when it is in the proxy's auth, where only
// the password matters. A redacted password counts as well.
bool has_proxy_secrets(const models::RequestConfig& config) {
    const bool password = config.proxy && config.proxy->auth && !config.proxy->auth->password.empty();
    return password || proxy_url_has_credentials(config);
}

// A proxy written without a scheme ("user:pw@host:3128", as curl accepts it)
// would parse with "user" as its scheme and keep its password in the saved
// text: its credentials are cut off by text, up to the last '@' of the
// authority, leaving the rest as the user wrote it.
std::optional<std::string> strip_schemeless_proxy_credentials(std::string& url_text) {
    if (!schemeless_has_credentials(url_text)) return std::nullopt;
    // The last '@' is taken because a password may contain one: "user:p@w@host:3128" becomes
    // "host:3128". The test above used the same cut, so an '@' is sure to be found.
    auto at = std::string_view(url_text).substr(0, url_text.find_first_of("/?#")).rfind('@');
    std::string before = url_text;
    url_text.erase(0, at + 1);
    return before;
}

// Returns the whole text from before the change, not just the credentials, so that restoring can
// simply replace the URL. With no result the text is unchanged.
std::optional<std::string> strip_proxy_url_credentials(std::string& url_text) {
    if (auto original = strip_schemeless_proxy_credentials(url_text)) return original;
    auto parsed = url::Url::parse(url_text);
    if (!parsed || !has_credentials(*parsed)) return std::nullopt;
    // A URL without a host (or a file URL) cannot carry a user name.
    if (parsed->host().empty() || parsed->scheme() == "file") return std::nullopt;
    parsed->set_username("");
    parsed->set_password("");
    std::string before = std::move(url_text);
    // The parser may write the URL differently from what the user typed; the original spelling
    // survives in `before`.
    url_text = parsed->serialize();
    return before;
}

// Despite its name this strips the URLs in `config`, so a second call finds nothing. The first of
// each pair is the field name used in the store.
std::vector<std::pair<std::string, std::string>> list_proxy_url_credentials(models::RequestConfig& config) {
    std::vector<std::pair<std::string, std::string>> out;
    if (config.proxy) {
        if (auto original = strip_proxy_url_credentials(config.proxy->url)) out.emplace_back("url", std::move(*original));
    }
    if (config.proxy_url) {
        if (auto original = strip_proxy_url_credentials(*config.proxy_url))
            out.emplace_back("proxy_url", std::move(*original));
    }
    return out;
}

std::vector<NewSecret> new_proxy_secrets(std::string_view key, models::RequestConfig& config) {
    std::vector<NewSecret> out;
    if (config.proxy && config.proxy->auth) {
        auto& password = config.proxy->auth->password;
        if (!password.empty() && password != redact::kRedacted)
            out.push_back({SecretCategory::Proxy, std::string(key), "pass", password});
        // Cleared even when the marker kept it out of the list, so a caller that must know whether
        // there was a password has to look before this call. Unlike in auth, a placeholder is
        // stored like any other password.
        password.clear();
    }
    for (auto& [field, original] : list_proxy_url_credentials(config))
        out.push_back({SecretCategory::Proxy, std::string(key), std::move(field), std::move(original)});
    return out;
}

std::uint32_t store_proxy_secrets(SecretStore& store, std::string_view key, models::RequestConfig& config) {
    // A password the settings still hold (a redacted one too) keeps its
    // entry; the other fields keep theirs only when written now.
    bool keep_password = config.proxy && config.proxy->auth && !config.proxy->auth->password.empty();
    // These two become true only when the loop below meets a URL that had credentials.
    bool keep_url = false;
    bool keep_proxy_url = false;
    std::uint32_t failures = 0;
    for (const auto& entry : new_proxy_secrets(key, config)) {
        const bool password = entry.field == "pass";
        (password ? keep_password : entry.field == "url" ? keep_url : keep_proxy_url) = true;
        // The keep flag is already set here, so a failed write does not lead to the deletion of an
        // older entry below.
        if (auto stored = set_secret(store, SecretCategory::Proxy, key, entry.field, entry.value); !stored) {
            LOG_WARN("Failed to store proxy {} for '{}': {}", password ? "password" : "URL", key,
                     stored.error().to_string());
            ++failures;
        }
    }
    // Failed deletions are logged but not counted in the result, which covers writes only.
    if (!keep_password) {
        if (auto deleted = delete_secret(store, SecretCategory::Proxy, key, "pass"); !deleted)
            LOG_WARN("Failed to delete stale proxy password for '{}': {}", key, deleted.error().to_string());
    }
    for (const auto& [field, kept] : {std::pair{"url", keep_url}, std::pair{"proxy_url", keep_proxy_url}}) {
        if (kept) continue;
        if (auto deleted = delete_secret(store, SecretCategory::Proxy, key, field); !deleted)
            LOG_WARN("Failed to delete stale proxy URL for '{}': {}", key, deleted.error().to_string());
    }
    return failures;
}

std::uint32_t store_proxy_secrets_marked(SecretStore& store, std::string_view key, models::RequestConfig& config) {
    // Read first, because store_proxy_secrets empties the password. The marker is set afterwards
    // even when the write failed.
    const bool password = config.proxy && config.proxy->auth && !config.proxy->auth->password.empty();
    const std::uint32_t failures = store_proxy_secrets(store, key, config);
    if (password) config.proxy->auth->password = std::string(redact::kRedacted);
    return failures;
}

// Asks whether the settings have a place for proxy secrets, not whether one is there, as
// has_proxy_secrets does.
bool has_proxy_secret_fields(const models::RequestConfig& config) {
    return config.proxy.has_value() || config.proxy_url.has_value();
}

namespace {

// The stored proxy URL `field` of `key`, none when nothing is stored; a
// failing store is logged and handed on.
AppResult<std::optional<std::string>> read_proxy_url_secret(SecretStore& store, std::string_view key,
                                                           std::string_view field) {
    auto stored = get_secret(store, SecretCategory::Proxy, key, field);
    if (!stored) LOG_WARN("Failed to restore proxy '{}' for '{}': {}", field, key, stored.error().to_string());
    return stored;
}

}  // namespace

// A failing store and a missing entry both give none here; read_proxy_url_secret keeps them apart.
std::optional<std::string> restore_proxy_url_secret(SecretStore& store, std::string_view key, std::string_view field) {
    auto stored = read_proxy_url_secret(store, key, field);
    return stored ? std::move(*stored) : std::nullopt;
}

// Must match the reads of restore_proxy_secrets. Settings without any proxy still give
// "proxy_url".
std::vector<std::string_view> proxy_fields_to_restore(const models::RequestConfig& config) {
    std::vector<std::string_view> out;
    if (config.proxy && config.proxy->auth) out.push_back("pass");
    if (config.proxy) out.push_back("url");
    out.push_back("proxy_url");
    return out;
}

std::optional<AppError> restore_proxy_secrets(SecretStore& store, std::string_view key, models::RequestConfig& config) {
    // Only the first failure is returned, but the reads go on, so one bad field does not hold back
    // the others.
    std::optional<AppError> failure;
    const auto note = [&failure](const AppError& e) {
        if (!failure) failure = e;
    };
    // The password and the proxy's URL are only read when the settings have a
    // place for them (proxy_fields_to_restore): every read is a round trip to
    // the store, and this runs for every saved request that is sent.
    if (config.proxy && config.proxy->auth) {
        auto password = get_secret(store, SecretCategory::Proxy, key, "pass");
        if (!password) {
            LOG_WARN("Failed to restore proxy password for '{}': {}", key, password.error().to_string());
            note(password.error());
        } else if (*password && **password != redact::kRedacted) {
            config.proxy->auth->password = std::move(**password);
        }
    }
    if (config.proxy) {
        auto url = read_proxy_url_secret(store, key, "url");
        if (!url) note(url.error());
        else if (*url) config.proxy->url = std::move(**url);
    }
    // A stored proxy_url is put back also when the settings have none.
    auto proxy_url = read_proxy_url_secret(store, key, "proxy_url");
    if (!proxy_url) note(proxy_url.error());
    else if (*proxy_url) config.proxy_url = std::move(**proxy_url);
    // The marker is still here when the read failed or found nothing usable. It is emptied so that
    // it is not taken for the real password.
    if (config.proxy && config.proxy->auth && config.proxy->auth->password == redact::kRedacted)
        config.proxy->auth->password.clear();
    return failure;
}

std::optional<AppError> restore_global_proxy_secrets(const persistence::Database& db, SecretStore& store,
                                                     models::RequestConfig& config) {
    if (config.proxy || config.proxy_url) return restore_proxy_secrets(store, kGlobalConfigSecretKey, config);
    // Nothing but a stored proxy_url can apply, which settings without any
    // proxy hardly ever have: a failing look-up of it is only logged.
    if (persistence::global_proxy_url_secret_absent(db)) return std::nullopt;
    auto stored = read_proxy_url_secret(store, kGlobalConfigSecretKey, "proxy_url");
    if (!stored) return std::nullopt;
    // Only a look-up that worked and found nothing is noted as absent. A failed one returned
    // above, so the next call asks the store again.
    if (*stored) {
        config.proxy_url = std::move(**stored);
    } else if (auto noted = persistence::note_global_proxy_url_secret(db, false); !noted) {
        LOG_DEBUG("Could not note the absent global proxy_url entry: {}", noted.error().to_string());
    }
    return std::nullopt;
}

GlobalProxyRestore restore_global_proxy_credentials(const persistence::Database& db, SecretStore& store,
                                                    models::RequestConfig& config) {
    // Taken before the restore, which replaces or clears the marker.
    const bool marked = proxy_password_marked(config);
    GlobalProxyRestore out{restore_global_proxy_secrets(db, store, config)};
    // A failed read does not prove that the password is gone, so a loss is reported only when
    // there was no failure.
    out.password_lost = !out.failure && proxy_password_lost(config, marked);
    return out;
}

AppError global_proxy_password_missing_error() {
    return AppError::validation(
        "The global proxy password is missing from the credential store: enter it again in the settings");
}

std::uint32_t store_global_proxy_secrets(const persistence::Database& db, SecretStore& store,
                                         models::RequestConfig& config) {
    // Noted as present before the write and whether or not the URL has credentials. A note without
    // an entry costs one look-up, which then corrects it, whereas an entry noted as absent would
    // not be read when the settings have no proxy.
    if (config.proxy_url) {
        if (auto noted = persistence::note_global_proxy_url_secret(db, true); !noted)
            LOG_WARN("Could not note the global proxy_url entry: {}", noted.error().to_string());
    }
    return store_proxy_secrets_marked(store, kGlobalConfigSecretKey, config);
}

}  // namespace corvane_client::services

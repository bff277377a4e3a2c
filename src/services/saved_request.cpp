/*
 * Turns a stored request row back into an editable draft by putting secrets from the store where
 * the row has only placeholders. saved_request_to_draft derives the store key from the row id and
 * the revision in its settings, restores proxy, auth, headers, parameters and URL under that key,
 * then reads body and scripts. With MissingSecret::Fail a secret that cannot be had ends in an
 * error; with Redact the work goes on and lost credentials are noted in the draft's gaps. The
 * account functions name the store entries a row refers to without asking the store.
 */
#include "services/saved_request.hpp"

#include <fmt/format.h>

#include "common/redact.hpp"

#include "common/url.hpp"
#include "models/request.hpp"
#include "models/sent_content_type.hpp"
#include "persistence/stored_auth.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

namespace {

bool is_secret_placeholder(std::string_view value) { return value.starts_with(redact::kSecretFieldPrefix); }

// The request's own network settings, none when it has none or they do
// not read.
std::optional<models::RequestConfig> own_settings(const models::CollectionRequest& request) {
    // Both failures look the same to the caller, and the store key is then made without a
    // revision.
    if (!request.config_json) return std::nullopt;
    auto parsed = models::parse_request_config_json(*request.config_json);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

using Place = MissingCredential::Place;

}  // namespace

// Meant for header and parameter rows: any place other than Header is worded as a query parameter.
// {Param, "page"} gets the label "query parameter page".
MissingCredential missing_row_credential(Place place, const std::string& name) {
    return {place, name, (place == Place::Header ? "header " : "query parameter ") + name};
}

namespace {

// Replaces each secret placeholder of the rows by its stored value; one
// that cannot be had fails the restore, or by MissingSecret::Redact stays
// "__redacted__" with the row's name noted (and, when the store has no
// entry for it, the credential).
AppResult<void> restore_secret_rows(SecretStore& store, std::vector<models::KeyValueRow>& rows, Place place,
                                    const std::string& key, const std::string& request_name, MissingSecret missing,
                                    SavedRequestDraft::Gaps& gaps) {
    for (auto& row : rows) {
        if (!is_secret_placeholder(row.value)) continue;
        // What follows the prefix in the row's value is the id under which the secret was stored.
        auto found = get_secret(store, SecretCategory::RequestField, key,
                                std::string_view(row.value).substr(redact::kSecretFieldPrefix.size()));
        // Two levels: `found` tells whether the store answered, `*found` whether it has the entry.
        // Below, a store that did not answer passes its own error on, while an absent entry is
        // reported as a missing credential.
        if (found && *found) {
            row.value = std::move(**found);
            continue;
        }
        if (missing == MissingSecret::Fail) {
            if (!found) return unexpected(found.error());
            return unexpected(missing_credential_error(missing_row_credential(place, row.key).label, request_name));
        }
        // The row is noted in both cases, but the credential counts as missing only when the store
        // answered; after a store error it may still be there.
        row.value = std::string(redact::kRedacted);
        gaps.secret_rows.push_back(row.key);
        if (found) gaps.missing_credentials.push_back(missing_row_credential(place, row.key));
    }
    return {};
}

// The name of the query pair whose value starts at `at`, as written.
std::string query_name_before(std::string_view url, std::size_t at) {
    // Searches backwards from the value. In "?a=1&tok=X" with `at` = 9, the last '=' is at 8 and
    // the separator before it at 4, so the 3 characters from 5 are the name: "tok". Without an '='
    // or a separator the name is empty.
    const std::size_t eq = url.rfind('=', at);
    const std::size_t start = url.find_last_of("?&", eq == std::string_view::npos ? at : eq);
    if (start == std::string_view::npos || eq == std::string_view::npos || eq < start) return {};
    return std::string(url.substr(start + 1, eq - start - 1));
}

// Replaces each secret placeholder of the URL by the spelling the store
// keeps for it; one that cannot be had fails the restore, or by
// MissingSecret::Redact becomes "__redacted__" with the pair's name noted
// (and, when the store has no entry for it, the credential).
AppResult<void> restore_url_secrets(SecretStore& store, std::string& url, const std::string& key,
                                    const std::string& request_name, MissingSecret missing,
                                    SavedRequestDraft::Gaps& gaps) {
    const auto fields = url_secret_fields(url);
    // Goes from the last field to the first: a replacement of another length shifts what stands
    // after it, while the offsets of the earlier fields stay right.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        auto found = get_secret(store, SecretCategory::RequestField, key, it->id);
        std::string value;
        if (found && *found) {
            value = std::move(**found);
        } else {
            // Read from the URL before the replacement below; the text in front of this field has
            // not been touched yet.
            std::string name = query_name_before(url, it->at);
            if (missing == MissingSecret::Fail) {
                if (!found) return unexpected(found.error());
                return unexpected(missing_credential_error(missing_row_credential(Place::Param, name).label, request_name));
            }
            value = std::string(redact::kRedacted);
            // Copies the name, so it has to stand before the line that moves it away.
            if (found) gaps.missing_credentials.push_back(missing_row_credential(Place::Param, name));
            gaps.secret_rows.push_back(std::move(name));
        }
        // The span replaced is the prefix and the id together; the value goes in exactly as
        // stored.
        url.replace(it->at, redact::kSecretFieldPrefix.size() + it->id.size(), value);
    }
    return {};
}

// The credential an auth cannot be sent without, when the restore left it
// empty: the saved row keeps it only in the store (an empty one is never
// stored), so the store has no entry for it. A password may be empty: only
// one the row marks as stored (`password_marked`) counts (rows written before
// the mark hold an empty one, sent empty as before). OAuth 2.0 tokens are
// fetched by their flows.
std::optional<MissingCredential> missing_auth_credential(const models::Auth& auth, bool password_marked) {
    if (const auto* b = auth.get<models::Auth::BearerToken>(); b && b->token.empty())
        return MissingCredential{Place::Auth, "token", "Bearer token"};
    if (const auto* k = auth.get<models::Auth::ApiKey>(); k && k->value.empty())
        return MissingCredential{Place::Auth, "value", "API key"};
    if (!password_marked) return std::nullopt;
    if (const auto* b = auth.get<models::Auth::Basic>(); b && b->pass.empty())
        return MissingCredential{Place::Auth, "pass", "Basic auth password"};
    if (const auto* d = auth.get<models::Auth::Digest>(); d && d->pass.empty())
        return MissingCredential{Place::Auth, "pass", "Digest auth password"};
    return std::nullopt;
}

}  // namespace

// Three outcomes: an error when the store failed, an empty optional when nothing is lacking, or
// the credential that the store no longer has. In the last case a lost password is replaced by the
// redaction marker, while a lost token or API key stays empty.
AppResult<std::optional<MissingCredential>> restore_saved_auth(SecretStore& store, std::string_view key,
                                                               models::Auth& auth) {
    // The mark is taken off and remembered before the restore. Afterwards an empty password alone
    // would not tell a lost one from one that was saved empty.
    const bool password_marked = clear_stored_password_mark(auth);
    if (auto restored = restore_auth_secrets(store, SecretCategory::Auth, key, auth); !restored)
        return unexpected(restored.error());
    auto lacking = missing_auth_credential(auth, password_marked);
    // The tab shows the lost password as a row shows a lost value.
    if (lacking) {
        if (auto* b = auth.get<models::Auth::Basic>()) b->pass = std::string(redact::kRedacted);
        if (auto* d = auth.get<models::Auth::Digest>()) d->pass = std::string(redact::kRedacted);
    }
    return lacking;
}

// Tells whether a credential reported by restore_saved_auth is still to be entered, by the same
// signs: an empty token or key, or the marker as password. The name must fit the current auth type
// too: a missing "token" is no longer unfilled once the auth is an API key, whose name is "value".
bool auth_credential_unfilled(const models::Auth& auth, const MissingCredential& missing) {
    if (missing.place != MissingCredential::Place::Auth) return false;
    if (const auto* b = auth.get<models::Auth::BearerToken>()) return missing.name == "token" && b->token.empty();
    if (const auto* k = auth.get<models::Auth::ApiKey>()) return missing.name == "value" && k->value.empty();
    if (const auto* b = auth.get<models::Auth::Basic>()) return missing.name == "pass" && b->pass == redact::kRedacted;
    if (const auto* d = auth.get<models::Auth::Digest>()) return missing.name == "pass" && d->pass == redact::kRedacted;
    return false;
}

// To be asked before restore_proxy_secrets, while the password still holds the marker; the answer
// is then handed to proxy_password_lost.
bool proxy_password_marked(const models::RequestConfig& config) {
    return config.proxy && config.proxy->auth && config.proxy->auth->password == redact::kRedacted;
}

// To be asked after the restore. An empty password counts as lost only if the row was marked;
// without the mark it was saved empty.
bool proxy_password_lost(const models::RequestConfig& config, bool marked) {
    return marked && config.proxy && config.proxy->auth && config.proxy->auth->password.empty();
}

namespace {

// Moves the body out of `request`, so it can be called only once for a row.
AppResult<models::DraftBody> saved_body(models::CollectionRequest& request) {
    auto body = models::saved_draft_body(request.body_type, std::move(request.body));
    if (!body) return unexpected(invalid_multipart_body_error(body.error()));
    return std::move(*body);
}

}  // namespace

AppError missing_credential_error(std::string_view label, std::string_view request_name) {
    return AppError::validation(fmt::format(
        "The credential for {} of '{}' is missing from the credential store: enter it again or import the collection again",
        label, request_name));
}

// An empty result means that no lost variable was found in the draft. Otherwise the first part of
// the message reads "variable" and its name, with the same advice as for other lost credentials.
std::optional<AppError> refuse_lost_secret_variable(const models::RequestDraft& draft,
                                                    const models::VariableContext& context,
                                                    std::string_view request_name) {
    auto lost = models::lost_secret_in_draft(draft, context);
    if (!lost) return std::nullopt;
    return missing_credential_error("variable " + *lost, request_name);
}

// The flag is true for a redacted value or a placeholder. Rows must be made before their secrets
// are restored, because the real value no longer shows that it was one.
models::KeyValueRow new_key_value_row(std::string_view key, std::string_view value) {
    return {std::string(key), std::string(value), value == redact::kRedacted || is_secret_placeholder(value)};
}

// The parser's error is not passed on; the message is the same whatever went wrong.
AppError invalid_multipart_body_error(const json::Error&) {
    return AppError::validation("Invalid saved multipart body");
}

// Must give the key under which write_saved_request stored the secrets, made of the same id and
// revision; with any other key the lookups find nothing. Null settings give a key without a
// revision.
std::string saved_request_key(std::int64_t request_id, const models::RequestConfig* own) {
    return request_secret_key(request_id, own ? own->keyring_revision : std::nullopt);
}

std::string saved_request_key(const models::CollectionRequest& request) {
    const auto own = own_settings(request);
    return saved_request_key(request.id, own ? &*own : nullptr);
}

// Works from the row alone, so an account in the list is no proof that the store has an entry for
// it. All accounts share the row's one key and differ in category and field.
std::vector<std::string> saved_request_secret_accounts(const models::CollectionRequest& request) {
    const auto own = own_settings(request);
    const std::string key = saved_request_key(request.id, own ? &*own : nullptr);
    std::vector<std::string> out;
    // Auth that does not parse adds no accounts. The password mark is cleared before the fields
    // are picked, in the same order as in restore_saved_auth.
    if (auto auth = persistence::parse_stored_auth(request.auth_type, request.auth_data)) {
        (void)clear_stored_password_mark(*auth);
        for (const auto field : auth_fields_to_restore(*auth)) out.push_back(secret_account(SecretCategory::Auth, key, field));
    }
    // Looks at the row's own settings and not at the global ones, whose proxy secrets are not kept
    // under this row's key.
    if (own && has_proxy_secret_fields(*own))
        for (const auto field : proxy_fields_to_restore(*own)) out.push_back(secret_account(SecretCategory::Proxy, key, field));
    for (auto& id : secret_field_ids(request.headers, request.params))
        out.push_back(secret_account(SecretCategory::RequestField, key, id));
    for (auto& id : url_secret_field_ids(request.url))
        out.push_back(secret_account(SecretCategory::RequestField, key, id));
    return out;
}

std::vector<std::string> saved_requests_secret_accounts(std::span<const models::CollectionRequest> requests) {
    std::vector<std::string> out;
    for (const auto& r : requests)
        for (auto& account : saved_request_secret_accounts(r)) out.push_back(std::move(account));
    return out;
}

// Inheriting takes all the global settings except the revision. That one stays the row's own,
// since it is part of the key to the row's secrets.
models::RequestConfig effective_request_config(const models::RequestConfig& own, const models::RequestConfig& global) {
    if (!own.inherit_network_settings) return own;
    models::RequestConfig merged = global;
    merged.keyring_revision = own.keyring_revision;
    return merged;
}

AppResult<SavedRequestDraft> saved_request_to_draft(SecretStore& store, models::CollectionRequest request,
                                                    const models::RequestConfig& global, MissingSecret missing) {
    // Refused in both modes, before the store is asked for anything.
    if (request.body_type == models::BodyType::Graphql)
        return unexpected(AppError::validation("Saved GraphQL operations must be run in the GraphQL view"));
    const bool strict = missing == MissingSecret::Fail;
    std::optional<models::RequestConfig> own;
    if (request.config_json) {
        auto parsed = models::parse_request_config_json(*request.config_json);
        if (parsed) own = std::move(*parsed);
        else if (strict) return unexpected(AppError::validation("Invalid saved request configuration"));
    }
    // Made from the row's own settings, before they are merged with the global ones.
    const std::string key = saved_request_key(request.id, own ? &*own : nullptr);

    SavedRequestDraft out;
    auto& draft = out.draft;
    auto& gaps = out.gaps;
    // No settings, or ones that do not read in Redact mode: the draft gets the global ones and
    // own_network_settings keeps its default.
    if (!own) {
        draft.config = global;
    } else {
        draft.config = effective_request_config(*own, global);
        out.own_network_settings = !own->inherit_network_settings;
        // Sent without its stored proxy credentials, the request would go
        // out in another form than the one saved. (Each failure is logged.)
        if (!own->inherit_network_settings && has_proxy_secret_fields(draft.config)) {
            // Read before the restore, which may overwrite the marker that this looks for.
            const bool marked = proxy_password_marked(draft.config);
            // An optional error: empty means success. Only then does an empty password show that
            // the entry is gone, which is why the next test asks for !failed.
            auto failed = restore_proxy_secrets(store, key, draft.config);
            if (failed && strict) return unexpected(std::move(*failed));
            if (!failed && proxy_password_lost(draft.config, marked)) {
                MissingCredential lost{Place::Proxy, "pass", "proxy password"};
                if (strict) return unexpected(missing_credential_error(lost.label, request.name));
                // Puts the marker back, so that the draft shows a lost password and not an empty
                // one.
                draft.config.proxy->auth->password = std::string(redact::kRedacted);
                gaps.missing_credentials.push_back(std::move(lost));
            }
        }
    }

    draft.auth = persistence::parse_stored_auth(request.auth_type, request.auth_data).value_or(models::Auth{});
    // Three cases: the store failed, it lacks the credential, or all is restored. The first is
    // kept as an error in gaps.auth, the second as a missing credential.
    if (auto restored = restore_saved_auth(store, key, draft.auth); !restored) {
        if (strict) return unexpected(restored.error());
        gaps.auth = restored.error();
    } else if (*restored) {
        if (strict) return unexpected(missing_credential_error((*restored)->label, request.name));
        gaps.missing_credentials.push_back(std::move(**restored));
    }

    // The placeholders are still in the rows at this point, which is how new_key_value_row can
    // flag them; the loop below then fills in the real values.
    for (const auto& [name, value] : request.headers) draft.headers.push_back(new_key_value_row(name, value));
    for (const auto& [name, value] : request.params) draft.params.push_back(new_key_value_row(name, value));
    for (const auto& [rows, place] : {std::pair{&draft.headers, Place::Header}, std::pair{&draft.params, Place::Param}})
        if (auto r = restore_secret_rows(store, *rows, place, key, request.name, missing, gaps); !r)
            return unexpected(r.error());

    // Changes request.url in place, so the URL may move into the draft only after this.
    if (auto r = restore_url_secrets(store, request.url, key, request.name, missing, gaps); !r)
        return unexpected(r.error());

    // A body that does not read leaves the draft's default body in Redact mode, with gaps.body to
    // tell it from a request saved without one.
    if (auto body = saved_body(request)) {
        draft.body = std::move(*body);
    } else {
        if (strict) return unexpected(body.error());
        gaps.body = true;
    }

    // A row without scripts is no gap; out.scripts just keeps its default.
    if (request.scripts) {
        if (auto scripts = protocols::parse_request_scripts(*request.scripts)) {
            out.scripts = std::move(*scripts);
        } else {
            if (strict) return unexpected(scripts.error());
            gaps.scripts = true;
        }
    }
    draft.url = std::move(request.url);
    draft.method = std::move(request.method);
    return out;
}

}  // namespace corvane_client::services

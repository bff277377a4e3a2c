/*
 * Takes the credentials out of a collection in two passes that share one list of secret texts. The
 * first pass goes through the variables and requests, empties or replaces values whose position
 * marks them as credentials, and adds their texts to the list. The second replaces the listed
 * texts wherever else they stand: names, description, URLs, rows, bodies, scripts. The list has to
 * be complete before the second pass starts, because a secret found in the last request may also
 * stand in the collection's name. Between the passes the list is sorted by length.
 */
#include "services/collection_redact.hpp"

#include <algorithm>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "common/url.hpp"
#include "models/request.hpp"
#include "models/request_config.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"
#include "common/redact.hpp"
#include "models/request_secrets.hpp"
#include "persistence/stored_auth.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

namespace {

bool is_sensitive_name(std::string_view name) { return is_sensitive_row_name(name); }
bool is_takeable(std::string_view value) { return is_takeable_secret(value); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The variable name a credential value refers to, if it is a placeholder.
std::optional<std::string> placeholder_name(std::string_view value) {
    // One scheme prefix at most is cut, and its case must match: "Basic {{token}}" gives "token".
    if (value.starts_with("Bearer ")) value.remove_prefix(7);
    else if (value.starts_with("Basic ")) value.remove_prefix(6);
    if (value.size() < 4 || !value.starts_with("{{") || !value.ends_with("}}")) return std::nullopt;
    auto name = value.substr(2, value.size() - 4);
    // A brace inside means more than one placeholder: "{{a}}{{b}}" would leave "a}}{{b", which
    // names no single variable.
    if (name.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    // all_of is true for an empty range, so "{{}}" is refused here together with "{{  }}".
    if (std::all_of(name.begin(), name.end(), is_blank)) return std::nullopt;
    return std::string(name);
}

bool is_piece_delimiter(char c) {
    switch (c) {
    case '=': case '&': case '/': case ';': case ',': case '"': case '\'': case '?': case '#':
    case ' ': case '\t': case '\n': case '\r': case '\f': case '\v': return true;
    default: return false;
    }
}

// Every occurrence of `piece` with a delimiter or the text's edge on both
// sides replaced by the marker.
void replace_whole_pieces(std::string& text, std::string_view piece) {
    if (piece.empty()) return;
    std::string out;
    std::size_t copied = 0;
    // The search goes on one byte after the last match, not after its end, so that a refused match
    // does not hide an overlapping good one. For the piece "a=a" in "xa=a=a", the match at 1
    // follows a letter and is refused, and the one at 3 is replaced.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        const std::size_t end = at + piece.size();
        // A match that begins inside a replaced piece is passed over; at - copied below would
        // otherwise wrap around. In "a=a=a" the match at 2 is skipped because copied is already 3.
        if (at < copied) continue;
        const bool starts = at == 0 || is_piece_delimiter(text[at - 1]);
        const bool ends = end == text.size() || is_piece_delimiter(text[end]);
        if (!starts || !ends) continue;
        out.append(text, copied, at - copied);
        out += redact::kRedacted;
        copied = end;
    }
    // The piece is not empty, so a replacement leaves copied above 0; at 0 nothing was found and
    // the text keeps its buffer.
    if (copied == 0) return;
    out.append(text, copied);
    text = std::move(out);
}

// Without secrets the text stays as it is (a body may be hundreds of
// megabytes: no copy of it is made).
void scrub(std::string& text, const std::vector<std::string>& secrets) {
    if (!secrets.empty()) text = scrub_secret_pieces(text, secrets);
}
void scrub(std::optional<std::string>& text, const std::vector<std::string>& secrets) {
    if (text) scrub(*text, secrets);
}

std::string redact_form_body(std::string_view body) {
    // The leading "?" makes the body look like the query of a URL, so the URL redaction handles
    // its name=value pairs. It is taken off again below, and output made of nothing but "?" is
    // erased whole.
    std::string out = redact::redact_url("?" + std::string(body), true);
    out.erase(0, out.find_first_not_of('?') == std::string::npos ? out.size() : out.find_first_not_of('?'));
    return out;
}

// First pass for one request: replaces or drops its credentials and appends their texts to
// secrets. Without a store, only values held in the request itself can be gathered.
AppResult<void> redact_request(models::CollectionRequest& request, SecretStore* store, std::vector<std::string>& secrets) {
    std::optional<models::RequestConfig> config;
    if (request.config_json) {
        auto parsed = models::parse_request_config_json(*request.config_json);
        if (!parsed) return unexpected(AppError::validation("Invalid saved request configuration"));
        config = std::move(*parsed);
    }
    // The key is built while the configuration is still as stored; keyring_revision is removed
    // from it further down.
    const std::string key = saved_request_key(request.id, config ? &*config : nullptr);

    auto auth = persistence::parse_stored_auth(request.auth_type, request.auth_data);
    if (!auth) {
        // Auth data that cannot be parsed is dropped whole, since the secrets in it cannot be told
        // apart from the rest.
        request.auth_data.reset();
    } else {
        // The text is written before the stored secrets are restored into auth, so they reach the
        // list but not the request.
        request.auth_data = serialize_auth_without_secrets(*auth);
        (void)clear_stored_password_mark(*auth);
        if (store) (void)restore_auth_secrets(*store, SecretCategory::Auth, key, *auth);
        for (auto& s : auth_secret_values(*auth))
            if (is_takeable(s)) secrets.push_back(std::move(s));
    }

    if (config) {
        // Proxy secrets are restored into a copy, because config itself is written back to the
        // request below.
        models::RequestConfig copy = *config;
        if (store && has_proxy_secret_fields(copy)) restore_proxy_secrets(*store, key, copy);
        for (auto& s : models::proxy_secret_values(copy)) secrets.push_back(std::move(s));
        (void)list_proxy_url_credentials(*config);
        if (config->proxy && config->proxy->auth) config->proxy->auth->password.clear();
        config->keyring_revision.reset();
        // Either way the text read at the top is not kept: it is dropped when the network settings
        // are inherited, and otherwise written anew from the changed config.
        if (config->inherit_network_settings) request.config_json.reset();
        else request.config_json = json::to_text(*config);
    }
    for (auto& p : redact::url_password_secrets(request.url)) secrets.push_back(std::move(p));
    // Query values kept in the store stand in the URL as placeholders: with
    // the store at hand (an export) their values are scrubbed and the
    // placeholders give way to the marker.
    if (store) {
        const auto fields = url_secret_fields(request.url);
        // Replaced from the back, because the marker and a placeholder can differ in length and a
        // change at the front would shift the later offsets.
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            auto found = get_secret(*store, SecretCategory::RequestField, key, it->id);
            // A value that is absent or cannot be read adds nothing to the list; its placeholder
            // still becomes the marker.
            if (found && *found) secrets.push_back(**found);
            request.url.replace(it->at, redact::kSecretFieldPrefix.size() + it->id.size(), redact::kRedacted);
        }
    }

    for (auto* rows : {&request.headers, &request.params})
        for (auto& [name, value] : *rows) {
            // A placeholder is replaced whatever the row is called, and with or without a store.
            // The store only adds the real text, looked up by the id after the prefix, to the
            // list.
            if (value.size() >= redact::kSecretFieldPrefix.size() && value.starts_with(redact::kSecretFieldPrefix)) {
                if (store) {
                    auto found = get_secret(*store, SecretCategory::RequestField, key,
                                                      std::string_view(value).substr(redact::kSecretFieldPrefix.size()));
                    if (found && *found) secrets.push_back(**found);
                }
                value = std::string(redact::kRedacted);
            } else if (is_sensitive_name(name) && is_takeable(value)) {
                for (auto& s : redact::header_secret_values(name, value)) secrets.push_back(std::move(s));
                value = std::string(redact::kRedacted);
            }
        }
    return {};
}

// Second pass for one request. The listed secrets are replaced as plain text first, then the URL
// and body are redacted by their own structure, which also covers sensitive names whose values are
// not in the list.
AppResult<void> scrub_request(models::CollectionRequest& request, const std::vector<std::string>& secrets) {
    scrub(request.name, secrets);
    scrub(request.url, secrets);
    request.url = redact::redact_url(request.url, true);
    for (auto* rows : {&request.headers, &request.params})
        for (auto& [name, value] : *rows) scrub(value, secrets);
    if (request.body) {
        scrub(*request.body, secrets);
        switch (request.body_type) {
        case models::BodyType::FormUrlencoded: request.body = redact_form_body(*request.body); break;
        case models::BodyType::Multipart: {
            auto fields = models::parse_multipart_fields_json(*request.body);
            // The scrub above worked on the JSON text itself, so the fields are parsed only now,
            // and a body that no longer parses ends the redaction with an error.
            if (!fields) return unexpected(AppError::validation("Invalid collection multipart body"));
            for (auto& f : *fields)
                if (auto* t = std::get_if<models::MultipartValue::Text>(&f.value.value))
                    if (redact::is_sensitive_param_name(f.name) && is_takeable(t->text)) t->text = std::string(redact::kRedacted);
            json::Writer w;
            models::serialize_multipart_fields(*fields, w);
            request.body = w.take();
            break;
        }
        // A UTF-8 byte order mark is let through as well, since an object or array may follow it.
        default:
            // Only an object or an array can hold a member to redact.
            if (const auto start = text::trim_start(*request.body);
                start.starts_with('{') || start.starts_with('[') || start.starts_with("\xEF\xBB\xBF"))
                request.body = redact::redact_json_text_keeping_layout(*request.body);
            break;
        }
    }
    // The first pass dealt with the credential fields only; the same text may be repeated in
    // another field or in a script.
    scrub(request.auth_data, secrets);
    scrub(request.scripts, secrets);
    scrub(request.config_json, secrets);
    return {};
}

}  // namespace

// With the secret "abc123", "key=abc123&x=1" becomes "key=__redacted__&x=1", while "myabc1234"
// stays as it is.
std::string scrub_secret_pieces(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        if (secret.size() < 3) continue;
        if (secret.size() >= kScrubAnywhereBytes) {
            out = redact::scrub_secret_values(out, std::span<const std::string>(&secret, 1));
            continue;
        }
        replace_whole_pieces(out, secret);
        // dump puts the text in quotes, which are cut off below to leave the escaped form. The
        // replace handler keeps bytes that are not valid UTF-8 from throwing.
        const std::string quoted = nlohmann::json(secret).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2); escaped != secret)
            replace_whole_pieces(out, escaped);
        if (const auto encoded = url::percent_encode(secret); encoded != secret) replace_whole_pieces(out, encoded);
    }
    return out;
}

bool is_sensitive_row_name(std::string_view name) {
    return redact::is_sensitive_header_lower(text::ascii_lower(name)) || redact::is_sensitive_param_name(name);
}

bool is_takeable_secret(std::string_view value) {
    return !value.empty() && value != redact::kRedacted && !redact::is_preserved_secret_value(value);
}

void mark_secret_collection_variables(models::Collection& collection, const std::vector<models::CollectionRequest>& requests) {
    std::set<std::string> referenced;
    // Collects the variable name behind a credential value; plain values and mixed texts are
    // ignored.
    auto consider = [&](std::string_view value) {
        if (auto name = placeholder_name(value)) referenced.insert(std::move(*name));
    };
    for (const auto& r : requests) {
        if (auto auth = persistence::parse_stored_auth(r.auth_type, r.auth_data))
            for (const auto& s : auth_secret_values(*auth)) consider(s);
        for (const auto* rows : {&r.headers, &r.params})
            for (const auto& [name, value] : *rows)
                if (is_sensitive_name(name)) consider(value);
        for (const auto& [name, value] : url::query_params_from_url(r.url))
            if (redact::is_sensitive_param_name(name)) consider(value);
    }
    if (referenced.empty()) return;
    auto& keys = collection.secret_keys;
    // Going through the variables rather than the names found leaves out names that no variable
    // has. The search in keys prevents a second entry.
    for (const auto& [name, value] : collection.variables)
        if (referenced.count(name) && std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(name);
}

AppResult<std::vector<std::string>> redact_collection_file(CollectionParts file, SecretStore* store,
                                                           std::vector<std::string> known) {
    auto& collection = file.collection;
    // Restored before the loop below, which moves the values into the list and leaves the
    // variables empty again.
    if (store) restore_collection_secret_variables(*store, collection);
    // Must come before the loop, which decides by secret_keys: a variable with a harmless name is
    // caught only because a request uses it as a credential.
    mark_secret_collection_variables(collection, file.requests);

    std::vector<std::string> secrets = std::move(known);
    auto& keys = collection.secret_keys;
    for (auto& [name, value] : collection.variables) {
        const bool listed = std::find(keys.begin(), keys.end(), name) != keys.end();
        if (!listed && !redact::is_sensitive_param_name(name)) continue;
        // A value that is itself a placeholder stays in place, though its variable is still listed
        // as secret.
        if (is_takeable(value)) secrets.push_back(std::exchange(value, std::string()));
        if (!listed) keys.push_back(name);
    }
    for (auto& r : file.requests)
        if (auto done = redact_request(r, store, secrets); !done) return unexpected(done.error());

    // Longest first, so that a short secret does not break up a longer one. With "key" and
    // "key=value9", taking "key" first would turn "key=value9" into "__redacted__=value9" and the
    // longer secret would no longer be found.
    std::stable_sort(secrets.begin(), secrets.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

    scrub(collection.name, secrets);
    scrub(collection.description, secrets);
    for (auto& [name, value] : collection.variables) scrub(value, secrets);
    for (auto& f : file.folders) scrub(f.name, secrets);
    for (auto& r : file.requests)
        if (auto done = scrub_request(r, secrets); !done) return unexpected(done.error());
    return secrets;
}

}  // namespace corvane_client::services

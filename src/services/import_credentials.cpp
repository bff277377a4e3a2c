/*
 * Sorts the credentials of an imported request into those that can be kept and those the user has
 * to enter again. Login data in the URL becomes Basic auth, while sensitive query values, headers
 * and parameters are swapped for placeholders whose real values are collected in a field list.
 * Values that an export already replaced by the redaction marker cannot be recovered, so a
 * separate pass looks for the marker and names the places where it sits. These functions change
 * only the request and lists they are given; writing to the credential store is left to the
 * caller.
 */
#include "services/import_credentials.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "import/postman.hpp"
#include "models/request.hpp"
#include "services/collection_redact.hpp"
#include "common/redact.hpp"
#include "persistence/stored_auth.hpp"

namespace corvane_client::services {

namespace {

// Matches the marker anywhere in the text, so "Bearer __redacted__" counts as well as the bare
// marker.
bool holds_marker(std::string_view text) { return text.find(redact::kRedacted) != std::string_view::npos; }

// Percent-decoded when that gives UTF-8, the text as written otherwise.
std::string decoded_user_info_part(std::string_view part) {
    // "p%40ss" becomes "p@ss", whereas "%FF" decodes to a byte that is not UTF-8 and stays "%FF".
    std::string decoded = url::percent_decode(part);
    return text::is_valid_utf8(decoded) ? decoded : std::string(part);
}

bool has_own_auth(const models::CollectionRequest& request) {
    auto auth = persistence::parse_stored_auth(request.auth_type, request.auth_data);
    // Auth data that does not parse counts as no auth, the same as an explicit None.
    return auth && !auth->get<models::Auth::None>();
}

// [start, end) of the query after its '?', before any '#'; none without one.
std::optional<std::pair<std::size_t, std::size_t>> query_range(std::string_view url) {
    const auto hash = url.find('#');
    const auto question = url.find('?');
    if (question == std::string_view::npos || (hash != std::string_view::npos && question > hash)) return std::nullopt;
    return std::pair{question, hash == std::string_view::npos ? url.size() : hash};
}

void add_once(std::vector<std::string>& out, std::string entry) {
    if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
}

// Names come from the imported file; replacing their line breaks keeps each entry on one line of
// the warning.
std::string shown(std::string_view name) { return import_::replace_line_breaks(name); }

// Members whose string values hold the marker, by the name of the member
// nearest above them; `name` is none above the first member.
void marker_members(const nlohmann::ordered_json& value, const std::optional<std::string>& name,
                    std::vector<std::string>& out) {
    // Array elements inherit the name of their array, so {"tokens": ["__redacted__"]} reports
    // "body field tokens"; in nested objects the innermost name wins. A document that is just a
    // string has no name and reports "body".
    if (value.is_string()) {
        if (holds_marker(value.get_ref<const std::string&>())) add_once(out, name ? "body field " + shown(*name) : "body");
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) marker_members(member, key, out);
    } else if (value.is_array()) {
        for (const auto& element : value) marker_members(element, name, out);
    }
}

// The body is first searched as raw text, and the parsing by type only serves to name the field.
// When no field can be named, the plain entry "body" is added, so a marker found here never goes
// unreported. That test relies on the other entries in the list beginning with words such as
// "header" or "query parameter".
void body_fields_to_enter_again(const models::CollectionRequest& request, std::vector<std::string>& out) {
    if (!request.body || !holds_marker(*request.body)) return;
    const std::string& body = *request.body;
    switch (request.body_type) {
    case models::BodyType::FormUrlencoded:
        for (const auto& [name, value] : url::form_urlencoded_parse(body))
            if (holds_marker(value) || holds_marker(name)) add_once(out, "body field " + shown(name));
        break;
    case models::BodyType::Multipart:
        if (auto fields = models::parse_multipart_fields_json(body)) {
            for (const auto& f : *fields) {
                const auto* t = std::get_if<models::MultipartValue::Text>(&f.value.value);
                if (holds_marker(f.name) || (t && holds_marker(t->text))) add_once(out, "body field " + shown(f.name));
            }
        }
        break;
    default:
        // Other body types are tried as JSON; the parser is told not to throw, and text that is
        // not JSON falls through to the general entry.
        if (auto parsed = nlohmann::ordered_json::parse(body, nullptr, false); !parsed.is_discarded())
            marker_members(parsed, std::nullopt, out);
        break;
    }
    // A marker the walk above did not place (in a text body, a name, ...).
    if (std::none_of(out.begin(), out.end(), [](const std::string& s) { return s.starts_with("body"); }))
        add_once(out, "body");
}

}  // namespace

bool take_url_user_info(models::CollectionRequest& request) {
    std::string& url = request.url;
    const auto written = url::written_user_info(url);
    if (!written || written->empty()) return false;
    // The view points into the URL, so its offset and a copy of its text are taken before the
    // erase invalidates it.
    const auto start = static_cast<std::size_t>(written->data() - url.data());
    const std::string info(*written);
    // Auth the request already has takes precedence over the URL. User info holding the marker is
    // not usable as a login; left in place, it is later reported as "URL".
    if (holds_marker(info) || has_own_auth(request)) return false;
    // The extra character is the "@" after the user info.
    url.erase(start, info.size() + 1);
    // Splitting at the first colon before decoding lets a password contain colons and an encoded
    // "%3A" stay part of the user name.
    const auto colon = info.find(':');
    std::string user = decoded_user_info_part(std::string_view(info).substr(0, colon));
    std::string pass =
        colon == std::string::npos ? std::string() : decoded_user_info_part(std::string_view(info).substr(colon + 1));
    request.auth_type = models::AuthType::Basic;
    request.auth_data = json::to_text(models::Auth(models::Auth::Basic{std::move(user), std::move(pass)}));
    return true;
}

void keep_url_query_credentials(models::CollectionRequest& request, SecretFieldList& fields,
                                std::vector<std::string>& secrets) {
    const auto range = query_range(request.url);
    if (!range) return;
    std::string& url = request.url;
    std::size_t end = range->second;
    // The URL is edited while it is walked, so "end" must follow each change in length; otherwise
    // the walk would stop early or run into the fragment. The start of the query stays valid
    // because edits before it do not occur.
    for (std::size_t from = range->first + 1; from <= end;) {
        std::size_t amp = url.find('&', from);
        // Without a further "&" inside the query, the piece ends where the query does; an "&" in
        // the fragment is ignored.
        if (amp == std::string::npos || amp > end) amp = end;
        const std::string_view piece = std::string_view(url).substr(from, amp - from);
        const std::size_t eq = piece.find('=');
        auto pairs = eq == std::string_view::npos ? url::QueryPairs{} : url::form_urlencoded_parse(piece);
        // The name is compared in decoded form, so percent-encoding does not hide a sensitive one.
        // A piece without "=" has no value and is left alone.
        if (pairs.size() == 1 && redact::is_sensitive_param_name(pairs[0].first)) {
            const std::string written(piece.substr(eq + 1));
            std::string replacement;
            if (is_takeable_secret(pairs[0].second) && !redact::is_preserved_secret_value(written)) {
                // The placeholder keeps the value as written, since it stands in the URL, where
                // the encoding matters. The secrets list gets the decoded spelling too when it
                // differs.
                replacement = make_secret_placeholder(written, fields);
                secrets.push_back(written);
                if (pairs[0].second != written) secrets.push_back(pairs[0].second);
                // A parameter row with the same decoded pair would still hold the plain value, so
                // one matching row is removed.
                if (auto row = std::find(request.params.begin(), request.params.end(), pairs[0]); row != request.params.end())
                    request.params.erase(row);
            } else if (pairs[0].second == redact::kRedacted || written.starts_with(redact::kSecretFieldPrefix)) {
                // A value an export took out (or one kept in another
                // program's store) cannot be sent: it becomes a row holding
                // the marker, which stops the send until it is entered again.
                if (std::find(request.params.begin(), request.params.end(), pairs[0]) == request.params.end())
                    request.params.push_back(pairs[0]);
                // With "?key=__redacted__&b=2" the piece and its "&" go, leaving "?b=2". The next
                // piece now begins at the same index, hence the continue without advancing.
                if (amp < end) {
                    url.erase(from, amp + 1 - from);
                    end -= amp + 1 - from;
                    continue;
                }
                // The last piece goes with the "&" before it, or the only one with the "?".
                const std::size_t cut = from > range->first + 1 ? from - 1 : range->first;
                // "?a=1&key=__redacted__#f" becomes "?a=1#f", and a query with only that piece
                // loses its "?" as well.
                url.erase(cut, amp - cut);
                break;
            }
            if (!replacement.empty()) {
                url.replace(from + eq + 1, written.size(), replacement);
                end = end + replacement.size() - written.size();
                // Moves to the end of the inserted placeholder, so the step below lands on the
                // next piece and does not scan the placeholder.
                amp = from + eq + 1 + replacement.size();
            }
        }
        from = amp + 1;
    }
}

// Lists headers first, then parameters, and changes nothing. The indexes are positions in the
// current lists, so they must be used before rows are added or removed; keep_url_query_credentials
// does both to the parameters and has to run earlier.
std::vector<SecretRow> secret_rows_to_keep(const models::CollectionRequest& request) {
    std::vector<SecretRow> out;
    for (const bool header : {true, false}) {
        const auto& rows = header ? request.headers : request.params;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (is_sensitive_row_name(rows[i].first) && is_takeable_secret(rows[i].second))
                out.push_back({header, i, rows[i].second});
    }
    return out;
}

// Fills the placeholders in the order of the given rows and returns the fields they stand for. An
// index past the end of its list is skipped, with no field made for it.
SecretFieldList put_secret_placeholders(models::CollectionRequest& request, const std::vector<SecretRow>& rows) {
    SecretFieldList pending;
    for (const auto& row : rows) {
        auto& target = row.header ? request.headers : request.params;
        if (row.index < target.size())
            target[row.index].second = make_secret_placeholder(row.value, pending);
    }
    return pending;
}

// The entries follow a fixed order: headers, parameters, URL, body, scripts, auth, network
// settings. Repeated names are listed once.
std::vector<std::string> fields_to_enter_again(const models::CollectionRequest& request, bool auth_redacted) {
    std::vector<std::string> out;
    for (const auto& [name, value] : request.headers)
        if (holds_marker(value)) add_once(out, "header " + shown(name));
    for (const auto& [name, value] : request.params)
        if (holds_marker(value)) add_once(out, "query parameter " + shown(name));
    if (holds_marker(request.url)) add_once(out, "URL");
    body_fields_to_enter_again(request, out);
    if (request.scripts && holds_marker(*request.scripts)) add_once(out, "scripts");
    // The flag covers auth whose redaction no longer shows as a marker in the stored data; either
    // sign gives the same single entry.
    if (auth_redacted || (request.auth_data && holds_marker(*request.auth_data))) add_once(out, "auth");
    if (request.config_json && holds_marker(*request.config_json)) add_once(out, "network settings");
    return out;
}

// No fields means no warning. Otherwise the text reads, for example, "Login: credentials not
// imported, enter them again: header Authorization, URL".
std::optional<std::string> enter_again_warning(std::string_view request_name, const std::vector<std::string>& fields) {
    if (fields.empty()) return std::nullopt;
    return fmt::format("{}: credentials not imported, enter them again: {}", shown(request_name),
                       fmt::join(fields, ", "));
}

}  // namespace corvane_client::services

#include "export/har.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/rfc2822.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "common/url.hpp"
#include "common/redact.hpp"
#include "models/assembly.hpp"
#include "models/http_status.hpp"
#include "models/lookups.hpp"
#include "models/sent_content_type.hpp"
#include "models/variables.hpp"

namespace corvane_client::export_ {
namespace {

constexpr std::string_view kCreatorName = "Corvane Client";
constexpr std::string_view kCreatorVersion = "0.7.0";
constexpr std::string_view kHttpVersion = "HTTP/1.1";

// ---- RFC 2822 dates ---------------------------------------------------------------

// "YYYY-MM-DDTHH:MM:SS.000" and "Z" or the offset as "+hh:mm".
std::string millis_rfc3339(std::int64_t year, unsigned month, unsigned day, std::int64_t hour, std::int64_t minute,
                           std::int64_t second, int offset_minutes) {
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.000", year, month, day, hour, minute, second);
    if (offset_minutes == 0) return out + 'Z';
    const int abs = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return out + fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', abs / 60, abs % 60);
}

// An Expires attribute in RFC 3339 form: RFC 2822 dates in their own
// offset, the other cookie-date forms (such as "Wed, 21-Oct-2015 07:28:00
// GMT") in UTC; none when the value is no date.
std::optional<std::string> cookie_expiry_rfc3339(std::string_view value) {
    if (auto rfc2822 = rfc2822_to_rfc3339(value)) return rfc2822;
    const auto seconds = timestamp::parse_expiry_timestamp(value);
    if (!seconds) return std::nullopt;
    std::int64_t days = *seconds / 86400, rem = *seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    const auto date = timestamp::civil_from_days(days);
    if (date.year < 0 || date.year > 9999) return std::nullopt;
    return millis_rfc3339(date.year, date.month, date.day, rem / 3600, rem / 60 % 60, rem % 60, 0);
}

}  // namespace

std::optional<std::string> rfc2822_to_rfc3339(std::string_view text) {
    const auto at = timestamp::parse_rfc2822(text);
    if (!at) return std::nullopt;
    return millis_rfc3339(at->year, at->month, at->day, at->hour, at->minute, at->second, at->offset_minutes);
}

namespace {

// ---- entries ----------------------------------------------------------------------

// A code without a reason phrase reads "Status {code}".
std::string status_text(std::uint16_t status) {
    const std::string_view phrase = models::reason_phrase(status);
    return phrase.empty() ? fmt::format("Status {}", status) : std::string(phrase);
}

std::string_view first_content_type(const models::HeaderList& headers, std::string_view fallback) {
    const auto* h = models::find_content_type_pair(headers);
    return h ? std::string_view(h->second) : fallback;
}

// Splits "name=value" at the first "=" (none: an empty value), both trimmed.
std::pair<std::string_view, std::string_view> split_pair(std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return {text::trim(piece), {}};
    return {text::trim(piece.substr(0, eq)), text::trim(piece.substr(eq + 1))};
}

void write_name_value(json::Writer& w, std::string_view name, std::string_view value) {
    w.begin_object();
    w.key("name").string(name);
    w.key("value").string(value);
    w.end_object();
}

void write_headers(json::Writer& w, const models::HeaderList& headers) {
    w.begin_array();
    for (const auto& [name, value] : headers) write_name_value(w, name, value);
    w.end_array();
}

void write_request_cookies(json::Writer& w, const models::HeaderList& headers) {
    w.begin_array();
    for (const auto& [name, value] : headers) {
        // A redacted header names no cookie; it stays redacted in "headers".
        if (!text::iequals_ascii(name, "cookie") || value == redact::kRedacted) continue;
        std::string_view rest = value;
        while (true) {
            const std::size_t semi = rest.find(';');
            const std::string_view piece = text::trim(rest.substr(0, semi));
            if (!piece.empty()) {
                const auto [cookie_name, cookie_value] = split_pair(piece);
                if (!cookie_name.empty()) write_name_value(w, cookie_name, cookie_value);
            }
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    w.end_array();
}

struct SetCookie {
    std::string_view name, value;
    std::optional<std::string> domain, expires, path;
    bool http_only = false, secure = false;
};

std::optional<SetCookie> parse_set_cookie(std::string_view header) {
    const std::size_t semi = header.find(';');
    const std::string_view first = text::trim(header.substr(0, semi));
    if (first.empty()) return std::nullopt;
    SetCookie out;
    std::tie(out.name, out.value) = split_pair(first);
    if (out.name.empty()) return std::nullopt;
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!rest.empty()) {
        const std::size_t next = rest.find(';');
        const auto [attr_name, attr_value] = split_pair(text::trim(rest.substr(0, next)));
        const std::string attr = text::ascii_lower(attr_name);
        if (attr == "path") out.path = std::string(attr_value);
        else if (attr == "domain") out.domain = std::string(attr_value);
        else if (attr == "expires") out.expires = cookie_expiry_rfc3339(attr_value).value_or(std::string(attr_value));
        else if (attr == "httponly") out.http_only = true;
        else if (attr == "secure") out.secure = true;
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    return out;
}

void write_response_cookies(json::Writer& w, const models::HeaderList& headers) {
    w.begin_array();
    for (const auto& [name, value] : headers) {
        if (!text::iequals_ascii(name, "set-cookie")) continue;
        const auto cookie = parse_set_cookie(value);
        if (!cookie) continue;
        w.begin_object();
        if (cookie->domain) w.key("domain").string(*cookie->domain);
        if (cookie->expires) w.key("expires").string(*cookie->expires);
        if (cookie->http_only) w.key("httpOnly").boolean(true);
        w.key("name").string(cookie->name);
        if (cookie->path) w.key("path").string(*cookie->path);
        if (cookie->secure) w.key("secure").boolean(true);
        w.key("value").string(cookie->value);
        w.end_object();
    }
    w.end_array();
}

// The URL as this program sends it: written as the HTTP engine hands it
// over (escaped where sending escapes, without user information and
// fragment); a text that does not parse, such as one whose placeholder
// nothing filled, as it stands.
std::string sent_url(std::string_view text) {
    auto parsed = url::Url::parse(text);
    return parsed ? parsed->request_url() : std::string(text);
}

void write_query_string(json::Writer& w, const std::string& url_text) {
    w.begin_array();
    if (auto parsed = url::Url::parse(url_text); parsed && parsed->query()) {
        for (const auto& [name, value] : url::form_urlencoded_parse(*parsed->query())) write_name_value(w, name, value);
    }
    w.end_array();
}

// "headers", "headersSize" (unknown) and "httpVersion" of a request or response.
void write_header_members(json::Writer& w, const models::HeaderList& headers) {
    w.key("headers");
    write_headers(w, headers);
    w.key("headersSize").integer(-1);
    w.key("httpVersion").string(kHttpVersion);
}

// A multipart body as HAR lists it: one parameter per field, a file field
// by its file name.
void write_multipart_params(json::Writer& w, const std::vector<models::MultipartField>& fields) {
    w.begin_array();
    for (const auto& field : fields) {
        w.begin_object();
        if (const auto* file = std::get_if<models::MultipartValue::File>(&field.value.value)) {
            std::string name = file->filename.value_or("");
            if (name.empty()) name = file->path.substr(std::min(file->path.find_last_of("/\\") + 1, file->path.size()));
            w.key("fileName").string(name);
            w.key("name").string(field.name);
        } else {
            w.key("name").string(field.name);
            w.key("value").string(std::get<models::MultipartValue::Text>(field.value.value).text);
        }
        w.end_object();
    }
    w.end_array();
}

// `body_media_type`: what the body is when no Content-Type header says so.
void write_request(json::Writer& w, const models::HttpRequest& request, std::string_view body_media_type) {
    const bool multipart = !request.body && !request.multipart_fields.empty();
    w.begin_object();
    // A multipart body's size depends on the boundary chosen when sending.
    if (multipart) w.key("bodySize").integer(-1);
    else w.key("bodySize").uinteger(request.body ? request.body->size() : 0);
    w.key("cookies");
    write_request_cookies(w, request.headers);
    write_header_members(w, request.headers);
    w.key("method").string(models::http_method_name(request.method));
    if (request.body || multipart) {
        w.key("postData").begin_object();
        w.key("mimeType").string(first_content_type(request.headers, multipart ? "multipart/form-data" : body_media_type));
        if (multipart) {
            w.key("params");
            write_multipart_params(w, request.multipart_fields);
        }
        if (request.body) w.key("text").string(*request.body);
        w.end_object();
    }
    const std::string url = sent_url(request.url);
    w.key("queryString");
    write_query_string(w, url);
    w.key("url").string(url);
    w.end_object();
}

// `received` false: a placeholder for a request that was never sent, whose
// body size is unknown.
void write_response(json::Writer& w, const models::HttpResponse& response, bool received) {
    w.begin_object();
    if (received) w.key("bodySize").uinteger(response.size);
    else w.key("bodySize").integer(-1);
    w.key("content").begin_object();
    w.key("mimeType").string(first_content_type(response.headers, "text/plain"));
    w.key("size").uinteger(response.size);
    if (response.body_encoding != models::BodyEncoding::Base64) w.key("text").string(response.body);
    w.end_object();
    w.key("cookies");
    write_response_cookies(w, response.headers);
    write_header_members(w, response.headers);
    w.key("redirectURL").string("");
    w.key("status").uinteger(response.status);
    w.key("statusText").string(status_text(response.status));
    w.end_object();
}

void write_entry(json::Writer& w, const models::HttpRequest& request, std::string_view body_media_type,
                 const models::HttpResponse& response, bool received) {
    const std::uint64_t time = response.duration.as_millis();
    w.begin_object();
    w.key("cache").begin_object().end_object();
    w.key("request");
    write_request(w, request, body_media_type);
    w.key("response");
    write_response(w, response, received);
    w.key("startedDateTime")
        .string(timestamp::format_rfc3339_opts(std::chrono::system_clock::now(), timestamp::SecondsFormat::Millis, true));
    w.key("time").uinteger(time);
    w.key("timings").begin_object();
    w.key("receive").integer(0);
    w.key("send").integer(0);
    w.key("wait").uinteger(time);
    w.end_object();
    w.end_object();
}

// The variables a collection export fills in: the collection's (their
// secrets already emptied) and the environment's without its secrets and
// credential-named values, which stay placeholders.
models::VariableContext export_variables(const models::Collection& collection,
                                         const ExportEnvironment* environment) {
    if (!environment) return models::build_variable_context(&collection, environment);
    ExportEnvironment shown = *environment;
    auto& keys = shown.secret_keys;
    for (auto& [name, value] : shown.variables) {
        const bool listed = std::find(keys.begin(), keys.end(), name) != keys.end();
        if (!listed && !redact::is_sensitive_param_name(name)) continue;
        value.clear();
        if (!listed) keys.push_back(name);
    }
    return models::build_variable_context(&collection, &shown);
}

// The headers of a collection entry: the rows as sending fills them (rows
// without a name are not sent), a credential header that variables filled
// in with the text as written, and without the Content-Type that sending
// adds for the body, which is the post data's type.
models::HeaderList listed_headers(const models::NamedValues& written, const models::HeaderList& filled) {
    models::HeaderList out;
    std::size_t next = 0;
    for (const auto& [name, value] : written) {
        if (name.empty()) continue;
        if (next >= filled.size()) break;
        const auto& sent = filled[next++];
        if (redact::is_sensitive_header(sent.first) && sent.second != value) out.emplace_back(sent.first, value);
        else out.push_back(sent);
    }
    return out;
}

template <class WriteEntries>
std::string write_document(std::string_view creator_name, WriteEntries&& write_entries) {
    json::Writer w(2);
    w.begin_object();
    w.key("log").begin_object();
    w.key("creator").begin_object();
    w.key("name").string(creator_name);
    w.key("version").string(kCreatorVersion);
    w.end_object();
    w.key("entries").begin_array();
    write_entries(w);
    w.end_array();
    w.key("version").string("1.2");
    w.end_object();
    w.end_object();
    return w.take();
}

}  // namespace

std::string export_history_har(const std::vector<HistoryPair>& pairs) {
    return write_document(kCreatorName, [&](json::Writer& w) {
        for (const auto& [request, response] : pairs) write_entry(w, request, "application/json", response, true);
    });
}

std::string export_collection_har(const models::Collection& collection,
                                  const std::vector<models::CollectionRequest>& requests,
                                  const ExportEnvironment* environment) {
    const models::VariableContext variables = export_variables(collection, environment);
    return write_document(fmt::format("{} - {}", kCreatorName, collection.name), [&](json::Writer& w) {
        for (const auto& saved : requests) {
            models::HttpRequest request;
            request.method = models::parse_http_method(saved.method);
            // The URL, headers and body as sending assembles them (variables
            // filled in, the parameters the URL does not carry yet
            // appended), with values the variables brought into credential
            // positions redacted.
            models::RequestDraft draft;
            draft.url = saved.url;
            for (const auto& [name, value] : saved.params) draft.params.push_back({name, value, false});
            for (const auto& [name, value] : saved.headers) draft.headers.push_back({name, value, false});
            auto body = models::saved_draft_body(saved.body_type, saved.body);
            if (body) draft.body = std::move(*body);
            auto assembled = models::assemble_http_request(draft, variables, false);
            request.url = redact::redact_url(assembled ? assembled->url : saved.url, true);
            // Without a Content-Type header the body's type is the one
            // sending gives it.
            std::string body_type(models::sent_raw_content_type(models::saved_body_content_type(saved.body_type),
                                                                saved.body.value_or("")));
            if (assembled && body) {
                request.headers = listed_headers(saved.headers, assembled->headers);
                request.body = std::move(assembled->body);
                request.multipart_fields = std::move(assembled->multipart_fields);
                if (const auto* sent_type = models::find_content_type_pair(assembled->headers))
                    body_type = sent_type->second;
            } else {
                // A multipart body that does not read is listed as its text.
                request.headers = saved.headers;
                request.body = saved.body;
            }
            models::HttpResponse placeholder;
            placeholder.url = request.url;
            placeholder.method = request.method;
            write_entry(w, request, body_type, placeholder, false);
        }
    });
}

}  // namespace corvane_client::export_

/*
 * Infers an API description from saved requests. export_collection_openapi reduces the URL of each
 * request to a path key, groups requests by key in a sorted map and fills one operation slot per
 * method. The key takes two steps: openapi_path_template swaps numeric segments for "{id}", then
 * path_key numbers repeated names, so "/users/42/orders/7" ends as "/users/{id}/orders/{id2}".
 * Operation ids are made unique once the slots are filled, and only then is the spec assembled and
 * handed to the JSON writer.
 */
#include "export/openapi.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "openapi/document.hpp"
#include "openapi/number_text.hpp"

namespace corvane_client::export_ {

namespace {

using models::BodyType;
using openapi::OpenApiMediaType;
using openapi::OpenApiOperation;
using openapi::OpenApiParameter;
using openapi::OpenApiPathItem;
using openapi::OpenApiSchema;
using openapi::OpenApiSpec;

// A signed decimal integer or a floating-point number in the usual textual
// forms: digits with an optional fraction and exponent, inf, infinity, nan.
bool is_number_segment(std::string_view s) {
    std::string_view unsigned_part = s;
    // One sign is taken off for the word comparison, so "-inf" matches; the decimal check below
    // gets the text with its sign.
    if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) unsigned_part.remove_prefix(1);
    std::string lower = text::ascii_lower(unsigned_part);
    if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
    return openapi::is_decimal_number_text(s);
}

// Besides alphabetic characters this accepts the three Unicode number categories, so "²" and "½"
// count as well as "7".
bool is_alphanumeric(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A path template as a valid OpenAPI path key, with its parameter names.
// A collection variable standing in the path ("{{base}}") becomes the path
// parameter "{base}"; a name given twice ("/a/{id}/b/{id}") is numbered
// ("{id2}"), since one template may not name a parameter twice.
struct PathKey {
    std::string key;
    std::vector<std::string> parameters;
};

PathKey path_key(std::string_view tmpl) {
    PathKey out;
    std::set<std::string> seen;
    std::size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl[i] != '{') {
            out.key += tmpl[i++];
            continue;
        }
        // The double brace has to be tried first: read as a single one, "{{base}}" would yield the
        // name "{base", be refused, and leave the outer braces in the key as text.
        const bool doubled = tmpl.substr(i, 2) == "{{";
        std::size_t open = doubled ? 2 : 1;
        std::size_t close = tmpl.find(doubled ? "}}" : "}", i + open);
        std::string_view name =
            close == std::string_view::npos ? std::string_view{} : tmpl.substr(i + open, close - i - open);
        // Refuses an unclosed brace, "{}", and a name that holds a brace or spans a "/". Only the
        // one brace is consumed, so a placeholder further on is still found: "{x{id}" gives the
        // text "{x" and the parameter "id".
        if (name.empty() || name.find_first_of("{}/") != std::string_view::npos) {
            // not a placeholder: keep the brace as text
            out.key += tmpl[i++];
            continue;
        }
        std::string unique(name);
        // Generated names are checked against the earlier ones too: "/{id}/{id}/{id2}" gives id,
        // id2 and id22.
        for (int n = 2; seen.count(unique); ++n) unique = fmt::format("{}{}", name, n);
        seen.insert(unique);
        out.key += "{" + unique + "}";
        out.parameters.push_back(unique);
        // The closing mark is as long as the opening one, so the same count skips it.
        i = close + open;
    }
    return out;
}

// The first request alone decides the server. Without requests, or when its URL does not parse or
// has no host, the localhost address stands in.
std::string server_url(const std::vector<models::CollectionRequest>& requests) {
    if (!requests.empty()) {
        auto parsed = url::Url::parse(requests.front().url);
        if (parsed && !parsed->host().empty()) return parsed->origin();
    }
    return "http://localhost";
}

// Text that does not parse as a URL goes on whole, so a leading placeholder becomes the first path
// segment: "{{base}}/users/42" turns into "/{{base}}/users/{id}", and path_key then makes "base" a
// parameter.
std::string request_path_template(std::string_view url_text) {
    auto parsed = url::Url::parse(url_text);
    return openapi_path_template(parsed ? std::string_view(parsed->path()) : url_text);
}

OpenApiSchema string_schema() {
    OpenApiSchema s;
    s.type = "string";
    return s;
}

// An object with one property per field: a text field as a string with
// its value as the example, a file field as a binary string.
OpenApiSchema multipart_schema(const std::vector<models::MultipartField>& fields) {
    OpenApiSchema schema;
    schema.type = "object";
    openapi::SchemaMap properties;
    for (const auto& field : fields) {
        OpenApiSchema property = string_schema();
        if (const auto* text = std::get_if<models::MultipartValue::Text>(&field.value.value)) property.example = text->text;
        else property.format = "binary";
        // An object has one property per name, so of several fields sharing a name the last one
        // sets the property.
        properties.insert_or_assign(field.name, std::move(property));
    }
    schema.properties = std::move(properties);
    return schema;
}

OpenApiParameter parameter(std::string name, std::string in, bool required) {
    OpenApiParameter p;
    p.name = std::move(name);
    p.in = std::move(in);
    p.required = required;
    p.schema = string_schema();
    return p;
}

// Header and query parameters carry names only; their saved values are not copied into the
// document. Body text, by contrast, is used as an example. A request whose folder id is not in the
// map gets the "default" tag.
OpenApiOperation build_operation(const models::CollectionRequest& request,
                                 const std::map<std::int32_t, std::string>& folder_names) {
    OpenApiOperation op;
    op.summary = request.name;
    op.operation_id = openapi_operation_id(request.name);
    std::string tag = "default";
    if (request.folder_id)
        if (auto it = folder_names.find(*request.folder_id); it != folder_names.end()) tag = it->second;
    op.tags.push_back(std::move(tag));

    // One parameter per name and place: a parameter list may not repeat one
    // (header names compare without letter case).
    std::vector<std::string> header_names;
    for (const auto& [name, value] : request.headers) {
        // OpenAPI describes these elsewhere: media types under the request body and responses,
        // cookies as a parameter place of their own.
        if (text::iequals_ascii(name, "cookie") || text::iequals_ascii(name, "accept") ||
            text::iequals_ascii(name, "content-type"))
            continue;
        // The first spelling wins: "X-Id" followed by "x-id" yields one parameter named "X-Id".
        if (std::any_of(header_names.begin(), header_names.end(), [&](const auto& n) { return text::iequals_ascii(n, name); }))
            continue;
        header_names.push_back(name);
        op.parameters.push_back(parameter(name, "header", true));
    }
    std::set<std::string> query_names;
    // Query names, unlike header names, are compared exactly, so "id" and "ID" are two parameters.
    for (const auto& [name, value] : request.params)
        if (query_names.insert(name).second) op.parameters.push_back(parameter(name, "query", false));

    if (request.body && !request.body->empty()) {
        OpenApiMediaType media;
        if (request.body_type == BodyType::Json) {
            // A JSON body that does not parse leaves the media type without an example, but the
            // body is still listed as required. For multipart, the outer optional tells that the
            // body type applies and the inner result that the text is a field list; if it is not,
            // the text itself becomes the example.
            if (auto parsed = json::parse_document(*request.body)) media.example = json::to_generic(*parsed);
        } else if (auto fields = request.body_type == BodyType::Multipart
                                     ? std::optional(models::parse_multipart_fields_json(*request.body))
                                     : std::nullopt;
                   fields && *fields) {
            media.schema = multipart_schema(**fields);
        } else {
            media.example = *request.body;
        }
        openapi::OpenApiRequestBody body;
        body.content.insert_or_assign(std::string(models::body_type_media_type(request.body_type)), std::move(media));
        body.required = true;
        op.request_body = std::move(body);
    }
    // An operation must list at least one response, and a response must have a description, so
    // each gets this fixed one.
    openapi::OpenApiResponse ok;
    ok.description = "Successful response";
    op.responses.insert_or_assign("200", std::move(ok));
    return op;
}

// Returns a pointer into the item, so the caller writes the operation in place. Names must be
// upper case; a method outside these seven gives null.
std::optional<OpenApiOperation>* method_slot(OpenApiPathItem& item, std::string_view method) {
    if (method == "GET") return &item.get;
    if (method == "POST") return &item.post;
    if (method == "PUT") return &item.put;
    if (method == "PATCH") return &item.patch;
    if (method == "DELETE") return &item.del;
    if (method == "HEAD") return &item.head;
    if (method == "OPTIONS") return &item.options;
    return nullptr;
}

// Every operation gets an operationId of its own: one derived from a name
// without letters or digits falls back to method and path, and a repeated
// one gets "_2", "_3", … in path and method order.
void make_operation_ids_unique(std::map<std::string, OpenApiPathItem>& paths) {
    std::set<std::string> used;
    // Each name here must have a case in method_slot, because its result is dereferenced below
    // without a null check.
    constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
    for (auto& [key, item] : paths) {
        for (std::string_view method : kMethods) {
            auto& slot = *method_slot(item, method);
            if (!slot) continue;
            std::string id = slot->operation_id.value_or("");
            // A request named "!!!" has an empty id; for GET on "/users/{id}" it becomes
            // "get_users_id". The method's letters keep this fallback from being empty.
            if (id.empty()) id = openapi_operation_id(fmt::format("{} {}", method, key));
            std::string unique = id;
            // Candidates are tested against all ids handed out so far, so a third "get_user"
            // becomes "get_user_3", and a request whose own id is "get_user_2" becomes
            // "get_user_2_2" if that id is taken.
            for (int n = 2; used.count(unique); ++n) unique = fmt::format("{}_{}", id, n);
            used.insert(unique);
            slot->operation_id = std::move(unique);
        }
    }
}

}  // namespace

std::string openapi_path_template(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string out = "/";
    // The loop ends after the segment with no slash behind it, so the last segment gets the same
    // number test as the others. An empty path passes through once, as one empty segment.
    for (std::size_t start = 0;;) {
        auto slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        out += is_number_segment(segment) ? std::string_view("{id}") : segment;
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// Works in two passes: each character that is not a letter or digit becomes "_", then the
// non-empty pieces are joined. "Get User #1" first becomes "get_user__1", then "get_user_1".
std::string openapi_operation_id(std::string_view name) {
    std::string mapped;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past the character and sets c negative for ill-formed UTF-8, which is
        // then treated as a separator.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !is_alphanumeric(c)) {
            mapped += '_';
            continue;
        }
        text::append_utf8(mapped, static_cast<char32_t>(u_tolower(c)));
    }
    std::string out;
    // The bound includes the size itself; after the last piece, start is one past it and the loop
    // ends.
    for (std::size_t start = 0; start <= mapped.size();) {
        auto end = mapped.find('_', start);
        if (end == std::string::npos) end = mapped.size();
        if (end > start) {
            if (!out.empty()) out += '_';
            out.append(mapped, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

AppResult<std::string> export_collection_openapi(const models::Collection& collection,
                                                 const std::vector<models::CollectionFolder>& folders,
                                                 const std::vector<models::CollectionRequest>& requests) {
    std::map<std::int32_t, std::string> folder_names;
    for (const auto& f : folders) folder_names.emplace(f.id, f.name);

    std::map<std::string, OpenApiPathItem> paths;
    for (const auto& request : requests) {
        PathKey key = path_key(request_path_template(request.url));
        auto [it, added] = paths.try_emplace(key.key);
        // Path parameters belong to the path item and follow from the key, so they are added once,
        // by the first request with that key.
        if (added)
            for (const auto& name : key.parameters) it->second.parameters.push_back(parameter(name, "path", true));
        // A later request with the same key and method replaces the earlier operation. An
        // unsupported method adds no operation, though its path stays in the document.
        if (auto* slot = method_slot(it->second, text::ascii_upper(request.method)))
            *slot = build_operation(request, folder_names);
    }
    // Runs after all requests are placed, so replaced operations use up no id, and before the
    // items are moved into the spec.
    make_operation_ids_unique(paths);

    OpenApiSpec spec;
    spec.openapi = "3.0.3";
    spec.info.title = collection.name;
    spec.info.description = collection.description;
    spec.info.version = "1.0.0";
    spec.servers.push_back(openapi::OpenApiServer{server_url(requests), std::nullopt});
    for (auto& [key, item] : paths) spec.paths.insert_or_assign(key, std::move(item));
    // tag names must be unique; requests outside any folder use "default"
    std::set<std::string> tag_names{"default"};
    // A folder itself named "default", or one repeating an earlier name, adds no second tag.
    for (const auto& f : folders)
        if (tag_names.insert(f.name).second) spec.tags.push_back(openapi::OpenApiTag{f.name, std::nullopt});

    // Exceptions from writing become a serialization error; those from the building above pass
    // through to the caller.
    try {
        json::Writer w(2);
        openapi::write_openapi_spec(w, spec);
        return w.take();
    } catch (const std::exception& e) {
        return err(AppError::serialization(e.what()));
    }
}

}  // namespace corvane_client::export_

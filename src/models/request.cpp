/*
 * Reads and writes requests, responses and their parts as JSON, and maps the names of methods and
 * body kinds to their enum values. The whole-text functions go through json::to_text and
 * json::from_text, while the codecs in the second half give the shape of each type and nest, so
 * that a request reads and writes its method, settings and form fields as values of their own.
 * Record readers fill a default-made object member by member and hand it out only once finish()
 * has reported no error. Names and enum values are tied by position in tables and lists, so their
 * order must follow the enums.
 */
#include "models/request.hpp"

#include "common/text.hpp"
#include "models/json_variants.hpp"

namespace corvane_client::models {

namespace {

// In the order of HttpMethod::Kind, since positions are cast to a Kind and back: "PATCH" stands at
// 4, which is Kind::Patch. Custom is 8, one past the end, and has no entry.
constexpr std::string_view kStandardMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "TRACE"};

// Indexed by the numeric BodyType value, as is the next table: 5 is "form_urlencoded" here and
// "FormUrlencoded" there. A new kind needs the same position in the enum and in both tables.
constexpr std::string_view kBodyTypeStoredNames[] = {"none", "text", "json", "xml", "html",
                                                     "form_urlencoded", "multipart", "binary", "graphql"};
constexpr std::string_view kBodyTypeJsonNames[] = {"None", "Text", "Json", "Xml", "Html",
                                                   "FormUrlencoded", "Multipart", "Binary", "Graphql"};

}  // namespace

// "get" becomes "GET", matches position 0 and gives Kind::Get; "purge" matches nothing and becomes
// the custom method "PURGE". The caller's own letter case is not kept for custom names.
HttpMethod parse_http_method(std::string_view text) {
    std::string upper = text::to_upper(text);
    for (std::size_t i = 0; i < std::size(kStandardMethods); ++i)
        if (upper == kStandardMethods[i]) return HttpMethod(static_cast<HttpMethod::Kind>(i));
    return HttpMethod::custom(std::move(upper));
}

// For a custom method the view points into the given object and must not outlive it; the standard
// names are static.
std::string_view http_method_name(const HttpMethod& method) {
    // Tested before the table is indexed, as the table has no entry for Custom.
    if (method.kind == HttpMethod::Kind::Custom) return method.custom_name;
    return kStandardMethods[static_cast<std::size_t>(method.kind)];
}

// Each stored name of kBodyTypeStoredNames reads back as its own kind. "text" has no test of its
// own and reaches the last return, together with unknown words such as "yaml".
BodyType parse_body_type(std::string_view text) {
    const std::string lower = text::to_lower(text);
    if (lower.empty() || lower == "none") return BodyType::None;
    if (lower == "json") return BodyType::Json;
    if (lower == "xml") return BodyType::Xml;
    if (lower == "html") return BodyType::Html;
    if (lower == "form" || lower == "form_urlencoded" || lower == "form-urlencoded") return BodyType::FormUrlencoded;
    if (lower == "multipart" || lower == "form-data" || lower == "form_data") return BodyType::Multipart;
    if (lower == "binary" || lower == "octet-stream") return BodyType::Binary;
    if (lower == "graphql") return BodyType::Graphql;
    return BodyType::Text;
}

// The index is not range-checked, so a number cast to BodyType must be known to be one of its
// enumerators.
std::string_view body_type_name(BodyType type) { return kBodyTypeStoredNames[static_cast<std::size_t>(type)]; }

std::string_view body_type_media_type(BodyType type) {
    switch (type) {
        case BodyType::Text: return "text/plain";
        case BodyType::Json: return "application/json";
        case BodyType::Xml: return "application/xml";
        case BodyType::Html: return "text/html";
        case BodyType::FormUrlencoded: return "application/x-www-form-urlencoded";
        // The bare type without a boundary parameter, which a multipart Content-Type header needs
        // in addition.
        case BodyType::Multipart: return "multipart/form-data";
        // Same type as Json, because a GraphQL request is posted as a JSON document; the kind
        // cannot be told back from the media type.
        case BodyType::Graphql: return "application/json";
        case BodyType::None:
        case BodyType::Binary: break;
    }
    return "application/octet-stream";
}

std::string http_request_to_json(const HttpRequest& request) { return json::to_text(request); }

json::JResult<HttpRequest> parse_http_request_json(std::string_view text) {
    return json::from_text<HttpRequest>(text);
}

std::string http_response_to_json(const HttpResponse& response) { return json::to_text(response); }

json::JResult<HttpResponse> parse_http_response_json(std::string_view text) {
    return json::from_text<HttpResponse>(text);
}

// Writes the list as one value into a writer already in use; the request codec calls it right
// after the key "multipart_fields".
void serialize_multipart_fields(const std::vector<MultipartField>& fields, json::Writer& w) {
    json::write(w, fields);
}

std::string multipart_fields_to_json(const std::vector<MultipartField>& fields) { return json::to_text(fields); }

json::JResult<std::vector<MultipartField>> parse_multipart_fields_json(std::string_view text) {
    return json::from_text<std::vector<MultipartField>>(text);
}

}  // namespace corvane_client::models

namespace corvane_client::json {

using namespace corvane_client::models;

// A value that is not a string is the one failure here, since unknown method names turn into
// custom methods.
JResult<HttpMethod> Codec<HttpMethod>::read(const Value& v) {
    if (!v.is_string()) return fail(invalid_type(v, "a string"));
    return parse_http_method(v.str());
}

void Codec<HttpMethod>::write(Writer& w, const HttpMethod& m) { w.string(http_method_name(m)); }

JResult<BodyEncoding> Codec<BodyEncoding>::read(const Value& v) {
    // The index returned is the position in this list and is cast straight to the enum, so the
    // list keeps the enum's order.
    auto index = detail::read_unit_enum(v, "BodyEncoding", {"Text", "Base64"});
    if (!index) return fail(std::move(index).error());
    return static_cast<BodyEncoding>(*index);
}

void Codec<BodyEncoding>::write(Writer& w, BodyEncoding e) {
    write_unit_variant(w, e == BodyEncoding::Text ? "Text" : "Base64");
}

JResult<BodyType> Codec<BodyType>::read(const Value& v) {
    auto index = detail::read_unit_enum(
        v, "BodyType", std::vector<std::string_view>(std::begin(kBodyTypeJsonNames), std::end(kBodyTypeJsonNames)));
    if (!index) return fail(std::move(index).error());
    return static_cast<BodyType>(*index);
}

void Codec<BodyType>::write(Writer& w, BodyType t) {
    write_unit_variant(w, kBodyTypeJsonNames[static_cast<std::size_t>(t)]);
}

// Two forms are read: {"Text": "abc"} and {"File": {"path": "a.txt", "filename": "b.txt"}}. The
// variant name picks the branch, and position 0 in the list is Text.
JResult<MultipartValue> Codec<MultipartValue>::read(const Value& v) {
    auto ref = read_external_variant(v, "MultipartValue");
    if (!ref) return fail(std::move(ref).error());
    auto index = detail::variant_index(*ref, {"Text", "File"});
    if (!index) return fail(std::move(index).error());
    if (*index == 0) {
        // Comes before content is dereferenced, so that a variant name given without content ends
        // as an error.
        if (auto e = expect_content(*ref, "newtype variant")) return fail(std::move(*e));
        auto text = Codec<std::string>::read(*ref->content);
        if (!text) return fail(std::move(text).error());
        return MultipartValue(MultipartValue::Text{std::move(*text)});
    }
    if (auto e = expect_content(*ref, "struct variant")) return fail(std::move(*e));
    MultipartValue::File file;
    RecordReader r(*ref->content, "struct variant MultipartValue::File", {"path", "filename"});
    r.required("path", file.path);
    r.optional("filename", file.filename);
    if (auto e = r.finish()) return fail(std::move(*e));
    return MultipartValue(std::move(file));
}

void Codec<MultipartValue>::write(Writer& w, const MultipartValue& value) {
    w.begin_object();
    if (const auto* text = std::get_if<MultipartValue::Text>(&value.value)) {
        w.key("Text").string(text->text);
    } else {
        // With two alternatives in the variant, whatever is not Text is File, so this get cannot
        // throw unless the variant lost its value.
        const auto& file = std::get<MultipartValue::File>(value.value);
        w.key("File").begin_object();
        w.key("path").string(file.path);
        w.key("filename");
        json::write(w, file.filename);
        w.end_object();
    }
    w.end_object();
}

JResult<MultipartField> Codec<MultipartField>::read(const Value& v) {
    MultipartField out;
    RecordReader r(v, "struct MultipartField", {"name", "value"});
    // The results of these calls are not looked at one by one; a failure comes out of finish()
    // below.
    r.required("name", out.name);
    r.required("value", out.value);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<MultipartField>::write(Writer& w, const MultipartField& f) {
    w.begin_object();
    w.key("name").string(f.name);
    w.key("value");
    json::write(w, f.value);
    w.end_object();
}

JResult<HttpRequest> Codec<HttpRequest>::read(const Value& v) {
    HttpRequest out;
    RecordReader r(v, "struct HttpRequest",
                   {"method", "url", "headers", "body", "config", "multipart_fields", "auth"});
    r.required("method", out.method);
    r.required("url", out.url);
    r.required("headers", out.headers);
    r.optional("body", out.body);
    r.required("config", out.config);
    r.required("multipart_fields", out.multipart_fields);
    r.defaulted("auth", out.auth);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<HttpRequest>::write(Writer& w, const HttpRequest& r) {
    w.begin_object();
    w.key("method");
    json::write(w, r.method);
    w.key("url").string(r.url);
    w.key("headers");
    json::write(w, r.headers);
    w.key("body");
    json::write(w, r.body);
    w.key("config");
    json::write(w, r.config);
    w.key("multipart_fields");
    serialize_multipart_fields(r.multipart_fields, w);
    w.key("auth");
    json::write(w, r.auth);
    w.end_object();
}

JResult<HttpResponse> Codec<HttpResponse>::read(const Value& v) {
    HttpResponse out;
    RecordReader r(v, "struct HttpResponse",
                   {"url", "method", "status", "headers", "body", "body_encoding", "duration", "size", "truncated",
                    "redirect_chain"});
    r.required("url", out.url);
    r.required("method", out.method);
    r.required("status", out.status);
    r.required("headers", out.headers);
    r.required("body", out.body);
    // Body encoding and truncated keep their initial values, Text and false, when the text has no
    // such member.
    r.defaulted("body_encoding", out.body_encoding);
    // The response keeps its duration as a plain count of milliseconds, not as the secs and nanos
    // object of the Duration codec, hence the custom reader: 1500 gives 1 second and 500,000,000
    // nanoseconds.
    r.custom("duration", true, [&](const Value& fv) -> std::optional<Error> {
        auto ms = Codec<std::uint64_t>::read(fv);
        if (!ms) return std::move(ms).error();
        out.duration = Duration::from_millis(*ms);
        return std::nullopt;
    });
    r.required("size", out.size);
    r.defaulted("truncated", out.truncated);
    r.required("redirect_chain", out.redirect_chain);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

// The order of the calls is the order of the keys, so a new member must be put in at its sorted
// place, not at the end. The request writer above has no such order.
void Codec<HttpResponse>::write(Writer& w, const HttpResponse& r) {
    w.begin_object();
    w.key("body").string(r.body);
    w.key("body_encoding");
    json::write(w, r.body_encoding);
    // Drops what is below a millisecond, so a response read back can differ from the one written.
    w.key("duration").uinteger(r.duration.as_millis());
    w.key("headers");
    json::write(w, r.headers);
    w.key("method");
    json::write(w, r.method);
    w.key("redirect_chain");
    json::write(w, r.redirect_chain);
    w.key("size").uinteger(r.size);
    w.key("status").uinteger(r.status);
    w.key("truncated").boolean(r.truncated);
    w.key("url").string(r.url);
    w.end_object();
}

}  // namespace corvane_client::json

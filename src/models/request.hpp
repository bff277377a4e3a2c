// The request as sent, the response as the history keeps it, and their parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "models/auth.hpp"
#include "models/request_config.hpp"

namespace corvane_client::models {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpMethod {
    enum class Kind : std::uint8_t { Get, Post, Put, Delete, Patch, Head, Options, Trace, Custom };
    Kind kind = Kind::Get;
    std::string custom_name;  // Custom only

    HttpMethod() = default;
    HttpMethod(Kind k) : kind(k) {}
    static HttpMethod custom(std::string name) {
        HttpMethod m(Kind::Custom);
        m.custom_name = std::move(name);
        return m;
    }
    bool operator==(const HttpMethod&) const = default;
};

// Upper-cases by the Unicode rules; the eight standard names give their
// method, every other text (empty included) a custom method. Never fails.
HttpMethod parse_http_method(std::string_view text);
// "GET" ... "TRACE", or the custom name as held.
std::string_view http_method_name(const HttpMethod& method);

enum class BodyEncoding : std::uint8_t { Text, Base64 };

struct MultipartValue {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct File {
        std::string path;
        std::optional<std::string> filename;
        bool operator==(const File&) const = default;
    };
    std::variant<Text, File> value;

    MultipartValue() = default;
    MultipartValue(Text t) : value(std::move(t)) {}
    MultipartValue(File f) : value(std::move(f)) {}
    bool is_file() const { return value.index() == 1; }
    bool operator==(const MultipartValue&) const = default;
};

struct MultipartField {
    std::string name;
    MultipartValue value;
    bool operator==(const MultipartField&) const = default;
};

struct HttpRequest {
    HttpMethod method;
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    RequestConfig config;
    std::vector<MultipartField> multipart_fields;
    std::optional<Auth> auth;
    bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
    std::string url;
    HttpMethod method;
    std::uint16_t status = 0;
    HeaderList headers;
    std::string body;
    BodyEncoding body_encoding = BodyEncoding::Text;
    Duration duration;
    std::uint64_t size = 0;
    bool truncated = false;
    std::vector<std::string> redirect_chain;
    // The HTTP version the final response came over ("1.1", "2"); empty when
    // not known. Not part of the JSON form.
    std::string http_version;
    bool operator==(const HttpResponse&) const = default;
};

// The body kind of a saved request; values are the stored numbers.
enum class BodyType : std::uint8_t { None, Text, Json, Xml, Html, FormUrlencoded, Multipart, Binary, Graphql };

// Lower-cases by the Unicode rules and maps names and aliases; unknown texts
// give Text, the empty text None. Never fails.
BodyType parse_body_type(std::string_view text);
// The name stored in the body_type column ("none", "form_urlencoded", ...).
std::string_view body_type_name(BodyType type);
// The media type a body of this kind is described by ("application/json",
// "multipart/form-data", ...; "application/octet-stream" for None and Binary).
std::string_view body_type_media_type(BodyType type);

// Whole-text JSON forms.
std::string http_request_to_json(const HttpRequest& request);
json::JResult<HttpRequest> parse_http_request_json(std::string_view text);
// Keys in ascending byte order, as history rows keep it.
std::string http_response_to_json(const HttpResponse& response);
json::JResult<HttpResponse> parse_http_response_json(std::string_view text);
void serialize_multipart_fields(const std::vector<MultipartField>& fields, json::Writer& w);
std::string multipart_fields_to_json(const std::vector<MultipartField>& fields);
json::JResult<std::vector<MultipartField>> parse_multipart_fields_json(std::string_view text);

}  // namespace corvane_client::models

namespace corvane_client::json {

// A string; read through parse_http_method.
template <> struct Codec<models::HttpMethod> {
    static JResult<models::HttpMethod> read(const Value& v);
    static void write(Writer& w, const models::HttpMethod& m);
};
template <> struct Codec<models::BodyEncoding> {
    static JResult<models::BodyEncoding> read(const Value& v);
    static void write(Writer& w, models::BodyEncoding e);
};
// The names of JSON records (collection files): "None", "FormUrlencoded", ...
template <> struct Codec<models::BodyType> {
    static JResult<models::BodyType> read(const Value& v);
    static void write(Writer& w, models::BodyType t);
};
template <> struct Codec<models::MultipartValue> {
    static JResult<models::MultipartValue> read(const Value& v);
    static void write(Writer& w, const models::MultipartValue& value);
};
template <> struct Codec<models::MultipartField> {
    static JResult<models::MultipartField> read(const Value& v);
    static void write(Writer& w, const models::MultipartField& f);
};
template <> struct Codec<models::HttpRequest> {
    static JResult<models::HttpRequest> read(const Value& v);
    static void write(Writer& w, const models::HttpRequest& r);
};
template <> struct Codec<models::HttpResponse> {
    static JResult<models::HttpResponse> read(const Value& v);
    static void write(Writer& w, const models::HttpResponse& r);
};

}  // namespace corvane_client::json

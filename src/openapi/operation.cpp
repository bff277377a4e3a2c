/*
 * Turns the JSON value of an operation or a parameter list into the model structs, and writes
 * those structs back as JSON. Reading goes down from the operation through one reader per kind of
 * object, each returning an empty error on success, so the first fault ends the whole read. A
 * context travels along with the document root, the current place and the warnings. References to
 * parameters and request bodies are replaced by their targets while reading, so the model and the
 * written output hold the contents and not the pointers.
 */
#include "openapi/operation.hpp"

#include <fmt/format.h>

#include "openapi/model_reading.hpp"

namespace corvane_client::openapi {

namespace detail {

namespace {

// Null counts as no schema and not as a fault. The value is read into a local first, so a failed
// read leaves `out` as it was.
Err read_optional_schema(const ReadContext& ctx, const Value& v, std::optional<OpenApiSchema>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    OpenApiSchema schema;
    if (auto e = read_schema(ctx, v, schema)) return e;
    out = std::move(schema);
    return std::nullopt;
}

// Puts the context's `where` in front of a message: with where "A" and text "b" the result is "A:
// b", and with an empty where it is just "b".
std::string with_where(const ReadContext& ctx, std::string text) {
    return ctx.where.empty() ? text : fmt::format("{}: {}", ctx.where, text);
}

// A value that may be a reference object standing for a parameter or a
// request body: the value it stands for, read in the context of where it is
// (a reference's target is placed where the reference points), or none
// (and a warning) when it points at nothing here.
struct Dereferenced {
    Value value = nullptr;
    std::optional<ReadContext> target;  // the context of a reference's target
    // Returns a reference either to this object's own `target` or to `here`, so both must outlive
    // the result. Call it on a named object, not on a temporary.
    const ReadContext& context(const ReadContext& here) const { return target ? *target : here; }
};

// `what` is only the noun used in the warning. An unresolved reference is not an error: the caller
// gets an empty value and has to test for it before reading on.
Dereferenced dereference(const ReadContext& ctx, const Value& v, std::string_view what) {
    auto ref = reference_of(v);
    if (!ref) return Dereferenced{v, std::nullopt};
    // Without a document root there is nothing to look in, so the empty result takes the same
    // warn-and-skip path as a pointer that names nothing.
    ResolvedRef resolved = ctx.root ? resolve_local_ref(*ctx.root, *ref) : ResolvedRef{};
    if (!resolved.target) {
        ctx.warn(with_where(ctx, fmt::format("the {} reference \"{}\" could not be resolved and was skipped", what, *ref)));
        return Dereferenced{};
    }
    // The context moves together with the value. A list entry at index 0 that refers to
    // "#/components/parameters/Limit" is read as being at Limit, and faults inside it are reported
    // there.
    return Dereferenced{resolved.target, ctx.rebased(resolved.pointer)};
}

// `v` must already be dereferenced, which read_parameters does. `out` is reset first, so nothing
// from an earlier use survives in fields the document leaves out.
Err read_parameter(const ReadContext& ctx, const Value& v, OpenApiParameter& out) {
    // The names here repeat those in the r.field calls below; a new field has to be added in both
    // places.
    static const std::vector<std::string_view> kFields = {"name", "in", "description", "required",
                                                          "schema", "type", "example"};
    out = OpenApiParameter{};
    return read_record(ctx, v, "struct Parameter", kFields, [&](Record& r) {
        r.field("name", true, [&](const ReadContext&, const Value& f) { return read_text(f, out.name); });
        r.field("in", true, [&](const ReadContext&, const Value& f) { return read_text(f, out.in); });
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.description); });
        r.field("required", false, [&](const ReadContext&, const Value& f) { return read_bool(f, out.required); });
        // The schema reader descends further and therefore needs the field's own context `at`; the
        // text and flag readers look at a single value and ignore theirs.
        r.field("schema", false, [&](const ReadContext& at, const Value& f) { return read_optional_schema(at, f, out.schema); });
        r.field("type", false, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.type); });
        r.field("example", false, [&](const ReadContext&, const Value& f) { return read_example(f, out.example); });
    });
}

Err read_media_type(const ReadContext& ctx, const Value& v, OpenApiMediaType& out) {
    static const std::vector<std::string_view> kFields = {"schema", "example"};
    out = OpenApiMediaType{};
    return read_record(ctx, v, "struct MediaType", kFields, [&](Record& r) {
        r.field("schema", false, [&](const ReadContext& at, const Value& f) { return read_optional_schema(at, f, out.schema); });
        r.field("example", false, [&](const ReadContext&, const Value& f) { return read_example(f, out.example); });
    });
}

// Keys are the media type names as written, e.g. "application/json". Request bodies and responses
// share this reader.
Err read_content(const ReadContext& ctx, const Value& v, ContentMap& out) {
    return read_map(ctx, v, out, [](const ReadContext& at, const std::string&, const Value& value, OpenApiMediaType& media) {
        return read_media_type(at, value, media);
    });
}

// Like read_parameter, this expects a value whose reference has already been followed; the
// requestBody field of read_operation does that.
Err read_request_body(const ReadContext& ctx, const Value& v, OpenApiRequestBody& out) {
    static const std::vector<std::string_view> kFields = {"description", "content", "required"};
    out = OpenApiRequestBody{};
    return read_record(ctx, v, "struct RequestBody", kFields, [&](Record& r) {
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.description); });
        r.field("content", true, [&](const ReadContext& at, const Value& f) { return read_content(at, f, out.content); });
        r.field("required", false, [&](const ReadContext&, const Value& f) { return read_bool(f, out.required); });
    });
}

Err read_response(const ReadContext& ctx, const Value& v, OpenApiResponse& out) {
    static const std::vector<std::string_view> kFields = {"description", "content"};
    out = OpenApiResponse{};
    return read_record(ctx, v, "struct Response", kFields, [&](Record& r) {
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.description); });
        r.field("content", false, [&](const ReadContext& at, const Value& f) { return read_content(at, f, out.content); });
    });
}

// Three levels deep: a list of requirements, each a map from scheme name to a list of scopes.
// [{"oauth": ["read", "write"]}] gives one requirement whose key "oauth" holds two scopes.
Err read_security(const ReadContext& ctx, const Value& v, std::vector<SecurityRequirement>& out) {
    return read_list(ctx, v, out, [](const ReadContext& at, const Value& item, SecurityRequirement& requirement) {
        return read_map(at, item, requirement,
                        [](const ReadContext& scopes_at, const std::string&, const Value& scopes, std::vector<std::string>& list) {
                            return read_text_list(scopes_at, scopes, list);
                        });
    });
}

}  // namespace

Err read_parameters(const ReadContext& ctx, const Value& v, std::vector<OpenApiParameter>& out) {
    // Null is refused here too, unlike in read_operation. The check comes before the clear, so a
    // value of the wrong type leaves `out` untouched, while a fault in a later entry leaves the
    // entries read before it.
    if (!v.is_array()) return json::invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items().size());
    for (std::size_t i = 0; i < v.items().size(); ++i) {
        // `i` counts entries in the document, not in `out`. The two drift apart once an entry is
        // skipped: three entries with an unresolvable second one give two parameters, and a fault
        // in the last is still placed at index 2.
        const ReadContext at = ctx.at(i);
        Dereferenced item = dereference(at, v.items()[i], "parameter");
        if (!item.value) continue;
        OpenApiParameter parameter;
        // Refers into `item` or `at`, both of which live until the end of this pass through the
        // loop.
        const ReadContext& place = item.context(at);
        // The fault is tied to `place` before it leaves, because the caller only knows the context
        // of the list and not that of a reference's target.
        if (auto e = read_parameter(place, *item.value, parameter)) return located(std::move(e), place);
        out.push_back(std::move(parameter));
    }
    return std::nullopt;
}

// Null succeeds with no operation. Otherwise everything is collected in a local and moved to
// `result` at the end, so after a failure `result` is empty and never half filled.
Err read_operation(const ReadContext& ctx, const Value& v, std::optional<OpenApiOperation>& result) {
    result.reset();
    if (v.is_null()) return std::nullopt;
    static const std::vector<std::string_view> kFields = {"summary", "description", "operationId",
                                                          "tags", "parameters", "requestBody",
                                                          "responses", "deprecated", "security"};
    OpenApiOperation out;
    auto e = read_record(ctx, v, "struct Operation", kFields, [&](Record& r) {
        r.field("summary", false, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.summary); });
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.description); });
        r.field("operationId", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.operation_id); });
        r.field("tags", false, [&](const ReadContext& at, const Value& f) { return read_text_list(at, f, out.tags); });
        r.field("parameters", false,
                [&](const ReadContext& at, const Value& f) { return read_parameters(at, f, out.parameters); });
        r.field("requestBody", false, [&](const ReadContext& at, const Value& f) -> Err {
            if (f.is_null()) return std::nullopt;
            Dereferenced body_value = dereference(at, f, "request body");
            // The warning was already given by dereference; the operation is kept and simply has
            // no request body.
            if (!body_value.value) return std::nullopt;
            OpenApiRequestBody body;
            const ReadContext& place = body_value.context(at);
            // As in read_parameters, the fault is located here, since the body may sit elsewhere
            // in the document than this operation.
            if (auto err = read_request_body(place, *body_value.value, body)) return located(std::move(err), place);
            out.request_body = std::move(body);
            return std::nullopt;
        });
        // Responses go straight to read_response; in this reader only parameters and the request
        // body pass through dereference.
        r.field("responses", false, [&](const ReadContext& at, const Value& f) {
            return read_map(
                at, f, out.responses,
                [](const ReadContext& response_at, const std::string&, const Value& value, OpenApiResponse& response) {
                    return read_response(response_at, value, response);
                },
                MapKeys::SkipExtensions);
        });
        r.field("deprecated", false, [&](const ReadContext&, const Value& f) { return read_bool(f, out.deprecated); });
        r.field("security", false, [&](const ReadContext& at, const Value& f) { return read_security(at, f, out.security); });
    });
    if (e) return e;
    result = std::move(out);
    return std::nullopt;
}

}  // namespace detail

// Success with an empty optional means that `v` was null, so callers have to tell that apart from
// a failure. With no `document`, each parameter or body given as a reference is dropped.
ReadResult<std::optional<OpenApiOperation>> parse_openapi_operation(const json::Value& v, json::Value document,
                                                                    std::vector<std::string>* warnings) {
    detail::ReadContext ctx;
    ctx.root = document;
    ctx.warnings = warnings;
    std::optional<OpenApiOperation> op;
    if (auto e = detail::read_operation(ctx, v, op)) return detail::failure(std::move(e), ctx);
    return op;
}

// Unlike parse_openapi_operation, a null `v` is a failure here, because read_parameters accepts
// nothing but an array.
ReadResult<std::vector<OpenApiParameter>> parse_openapi_parameters(const json::Value& v, json::Value document,
                                                                   std::vector<std::string>* warnings) {
    detail::ReadContext ctx;
    ctx.root = document;
    ctx.warnings = warnings;
    std::vector<OpenApiParameter> list;
    if (auto e = detail::read_parameters(ctx, v, list)) return detail::failure(std::move(e), ctx);
    return list;
}

namespace {

using detail::write_optional_text;
using detail::write_text_list;

// Writes only the object, so the caller must have written its key. A media type with neither
// schema nor example still appears, as an empty object.
void write_content(json::Writer& w, const ContentMap& content) {
    w.begin_object();
    for (const auto& [name, media] : content) {
        w.key(name).begin_object();
        if (media.schema) {
            w.key("schema");
            write_openapi_schema(w, *media.schema);
        }
        // Tests whether an example is present, not what it holds: an example of false, 0 or null
        // is written as well.
        if (media.example) w.key("example").generic(*media.example);
        w.end_object();
    }
    w.end_object();
}

void write_parameter(json::Writer& w, const OpenApiParameter& p) {
    w.begin_object();
    w.key("name").string(p.name);
    w.key("in").string(p.in);
    write_optional_text(w, "description", p.description);
    // Written even when false, whereas the schema and the example appear only when present.
    w.key("required").boolean(p.required);
    if (p.schema) {
        w.key("schema");
        write_openapi_schema(w, *p.schema);
    }
    write_optional_text(w, "type", p.type);
    if (p.example) w.key("example").generic(*p.example);
    w.end_object();
}

}  // namespace

// An empty list is still written, as "parameters": [].
void write_openapi_parameters(json::Writer& w, const std::vector<OpenApiParameter>& parameters) {
    w.key("parameters").begin_array();
    for (const auto& p : parameters) write_parameter(w, p);
    w.end_array();
}

// Tags, parameters, responses, deprecated and security are written even when empty or false; the
// request body is left out when there is none. Each key must be directly followed by its value,
// and each begin needs its matching end, or the members that follow land in the wrong object.
void write_openapi_operation(json::Writer& w, std::string_view key, const OpenApiOperation& op) {
    w.key(key).begin_object();
    write_optional_text(w, "summary", op.summary);
    write_optional_text(w, "description", op.description);
    write_optional_text(w, "operationId", op.operation_id);
    w.key("tags");
    write_text_list(w, op.tags);
    write_openapi_parameters(w, op.parameters);
    if (op.request_body) {
        w.key("requestBody").begin_object();
        write_optional_text(w, "description", op.request_body->description);
        w.key("content");
        write_content(w, op.request_body->content);
        w.key("required").boolean(op.request_body->required);
        w.end_object();
    }
    w.key("responses").begin_object();
    // Statuses come out in the map's insertion order. Each response gets a "content" member, which
    // is {} when it has no media types.
    for (const auto& [status, response] : op.responses) {
        w.key(status).begin_object();
        write_optional_text(w, "description", response.description);
        w.key("content");
        write_content(w, response.content);
        w.end_object();
    }
    w.end_object();
    w.key("deprecated").boolean(op.deprecated);
    w.key("security").begin_array();
    // One object per requirement, mirroring read_security. A scheme without scopes keeps its key
    // with an empty list, so the scheme itself is not lost.
    for (const auto& requirement : op.security) {
        w.begin_object();
        for (const auto& [scheme, scopes] : requirement) {
            w.key(scheme);
            write_text_list(w, scopes);
        }
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace corvane_client::openapi

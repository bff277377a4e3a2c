#include "openapi/operation.hpp"

#include <fmt/format.h>

#include "openapi/model_reading.hpp"

namespace corvane_client::openapi {

namespace detail {

namespace {

Err read_optional_schema(const Value& v, std::optional<OpenApiSchema>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    OpenApiSchema schema;
    if (auto e = read_schema(v, schema)) return e;
    out = std::move(schema);
    return std::nullopt;
}

std::string located(const ReadContext& ctx, std::string text) {
    return ctx.where.empty() ? text : fmt::format("{}: {}", ctx.where, text);
}

// A reference object standing for a parameter or a request body: the value
// it points at, or none (and a warning) when it points at nothing here.
const Value* dereference(const ReadContext& ctx, const Value& v, std::string_view what) {
    auto ref = reference_of(v);
    if (!ref) return &v;
    const Value* target = ctx.root ? resolve_local_ref(*ctx.root, *ref) : nullptr;
    if (!target)
        ctx.warn(located(ctx, fmt::format("the {} reference \"{}\" could not be resolved and was skipped", what, *ref)));
    return target;
}

Err read_parameter(const Value& v, OpenApiParameter& out) {
    static const std::vector<std::string_view> kFields = {"name", "in", "description", "required",
                                                          "schema", "type", "example"};
    out = OpenApiParameter{};
    return read_record(v, "struct Parameter", kFields, [&](json::RecordReader& r) {
        r.custom("name", true, [&](const Value& f) { return read_text(f, out.name); });
        r.custom("in", true, [&](const Value& f) { return read_text(f, out.in); });
        r.custom("description", false, [&](const Value& f) { return read_optional_text(f, out.description); });
        r.custom("required", false, [&](const Value& f) { return read_bool(f, out.required); });
        r.custom("schema", false, [&](const Value& f) { return read_optional_schema(f, out.schema); });
        r.custom("type", false, [&](const Value& f) { return read_optional_text(f, out.type); });
        r.custom("example", false, [&](const Value& f) { return read_example(f, out.example); });
    });
}

Err read_media_type(const Value& v, OpenApiMediaType& out) {
    static const std::vector<std::string_view> kFields = {"schema", "example"};
    out = OpenApiMediaType{};
    return read_record(v, "struct MediaType", kFields, [&](json::RecordReader& r) {
        r.custom("schema", false, [&](const Value& f) { return read_optional_schema(f, out.schema); });
        r.custom("example", false, [&](const Value& f) { return read_example(f, out.example); });
    });
}

Err read_content(const Value& v, ContentMap& out) {
    return read_map(v, out, [](const std::string&, const Value& value, OpenApiMediaType& media) {
        return read_media_type(value, media);
    });
}

Err read_request_body(const Value& v, OpenApiRequestBody& out) {
    static const std::vector<std::string_view> kFields = {"description", "content", "required"};
    out = OpenApiRequestBody{};
    return read_record(v, "struct RequestBody", kFields, [&](json::RecordReader& r) {
        r.custom("description", false, [&](const Value& f) { return read_optional_text(f, out.description); });
        r.custom("content", true, [&](const Value& f) { return read_content(f, out.content); });
        r.custom("required", false, [&](const Value& f) { return read_bool(f, out.required); });
    });
}

Err read_response(const Value& v, OpenApiResponse& out) {
    static const std::vector<std::string_view> kFields = {"description", "content"};
    out = OpenApiResponse{};
    return read_record(v, "struct Response", kFields, [&](json::RecordReader& r) {
        r.custom("description", false, [&](const Value& f) { return read_optional_text(f, out.description); });
        r.custom("content", false, [&](const Value& f) { return read_content(f, out.content); });
    });
}

Err read_security(const Value& v, std::vector<SecurityRequirement>& out) {
    return read_list(v, out, [](const Value& item, SecurityRequirement& requirement) {
        return read_map(item, requirement, [](const std::string&, const Value& scopes, std::vector<std::string>& list) {
            return read_text_list(scopes, list);
        });
    });
}

}  // namespace

Err read_parameters(const ReadContext& ctx, const Value& v, std::vector<OpenApiParameter>& out) {
    if (!v.is_array()) return json::invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        const Value* target = dereference(ctx, item, "parameter");
        if (!target) continue;
        OpenApiParameter parameter;
        if (auto e = read_parameter(*target, parameter)) return e;
        out.push_back(std::move(parameter));
    }
    return std::nullopt;
}

Err read_operation(const ReadContext& ctx, const Value& v, std::optional<OpenApiOperation>& result) {
    result.reset();
    if (v.is_null()) return std::nullopt;
    static const std::vector<std::string_view> kFields = {"summary", "description", "operationId",
                                                          "tags", "parameters", "requestBody",
                                                          "responses", "deprecated", "security"};
    OpenApiOperation out;
    auto e = read_record(v, "struct Operation", kFields, [&](json::RecordReader& r) {
        r.custom("summary", false, [&](const Value& f) { return read_optional_text(f, out.summary); });
        r.custom("description", false, [&](const Value& f) { return read_optional_text(f, out.description); });
        r.custom("operationId", false, [&](const Value& f) { return read_optional_text(f, out.operation_id); });
        r.custom("tags", false, [&](const Value& f) { return read_text_list(f, out.tags); });
        r.custom("parameters", false, [&](const Value& f) { return read_parameters(ctx, f, out.parameters); });
        r.custom("requestBody", false, [&](const Value& f) -> Err {
            if (f.is_null()) return std::nullopt;
            const Value* target = dereference(ctx, f, "request body");
            if (!target) return std::nullopt;
            OpenApiRequestBody body;
            if (auto err = read_request_body(*target, body)) return err;
            out.request_body = std::move(body);
            return std::nullopt;
        });
        r.custom("responses", false, [&](const Value& f) {
            return read_map(f, out.responses, [](const std::string&, const Value& value, OpenApiResponse& response) {
                return read_response(value, response);
            });
        });
        r.custom("deprecated", false, [&](const Value& f) { return read_bool(f, out.deprecated); });
        r.custom("security", false, [&](const Value& f) { return read_security(f, out.security); });
    });
    if (e) return e;
    result = std::move(out);
    return std::nullopt;
}

}  // namespace detail

json::JResult<std::optional<OpenApiOperation>> parse_openapi_operation(const json::Value& v, const json::Value* document,
                                                                       std::vector<std::string>* warnings) {
    detail::ReadContext ctx{document, warnings, {}};
    std::optional<OpenApiOperation> op;
    if (auto e = detail::read_operation(ctx, v, op)) return json::fail(std::move(*e));
    return op;
}

json::JResult<std::vector<OpenApiParameter>> parse_openapi_parameters(const json::Value& v, const json::Value* document,
                                                                      std::vector<std::string>* warnings) {
    detail::ReadContext ctx{document, warnings, {}};
    std::vector<OpenApiParameter> list;
    if (auto e = detail::read_parameters(ctx, v, list)) return json::fail(std::move(*e));
    return list;
}

namespace {

using detail::write_optional_text;
using detail::write_text_list;

void write_content(json::Writer& w, const ContentMap& content) {
    w.begin_object();
    for (const auto& [name, media] : content) {
        w.key(name).begin_object();
        if (media.schema) {
            w.key("schema");
            write_openapi_schema(w, *media.schema);
        }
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

void write_openapi_parameters(json::Writer& w, const std::vector<OpenApiParameter>& parameters) {
    w.key("parameters").begin_array();
    for (const auto& p : parameters) write_parameter(w, p);
    w.end_array();
}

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

#include "openapi/document.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "openapi/model_reading.hpp"

namespace corvane_client::openapi {

namespace {

using detail::Err;
using detail::ReadContext;
using detail::read_optional_text;
using detail::read_record;
using detail::read_text;
using json::Value;

Err read_info(const Value& v, OpenApiInfo& out) {
    static const std::vector<std::string_view> kFields = {"title", "description", "version"};
    out = OpenApiInfo{};
    return read_record(v, "struct Info", kFields, [&](json::RecordReader& r) {
        r.custom("title", true, [&](const Value& f) { return read_text(f, out.title); });
        r.custom("description", false, [&](const Value& f) { return read_optional_text(f, out.description); });
        r.custom("version", false, [&](const Value& f) { return read_optional_text(f, out.version); });
    });
}

// A server or a tag: a required text and an optional description.
Err read_named(const Value& v, std::string_view expected, std::string_view key, std::string& name,
               std::optional<std::string>& description) {
    const std::vector<std::string_view> fields = {key, "description"};
    description.reset();
    return read_record(v, expected, fields, [&](json::RecordReader& r) {
        r.custom(key, true, [&](const Value& f) { return read_text(f, name); });
        r.custom("description", false, [&](const Value& f) { return read_optional_text(f, description); });
    });
}

Err read_path_item(const ReadContext& ctx, const std::string& path, const Value& v, OpenApiPathItem& out) {
    static const std::vector<std::string_view> kFields = {"get", "post", "put", "patch", "delete",
                                                          "head", "options", "parameters"};
    out = OpenApiPathItem{};
    ReadContext here = ctx;
    here.where = path;
    auto method = [&](json::RecordReader& r, std::string_view key, std::string_view name,
                      std::optional<OpenApiOperation>& slot) {
        r.custom(key, false, [&, name](const Value& f) {
            ReadContext at = ctx;
            at.where = fmt::format("{} {}", name, path);
            return detail::read_operation(at, f, slot);
        });
    };
    return read_record(v, "struct PathItem", kFields, [&](json::RecordReader& r) {
        method(r, "get", "GET", out.get);
        method(r, "post", "POST", out.post);
        method(r, "put", "PUT", out.put);
        method(r, "patch", "PATCH", out.patch);
        method(r, "delete", "DELETE", out.del);
        method(r, "head", "HEAD", out.head);
        method(r, "options", "OPTIONS", out.options);
        r.custom("parameters", false, [&](const Value& f) { return detail::read_parameters(here, f, out.parameters); });
    });
}

Err read_components(const Value& v, std::optional<OpenApiComponents>& out) {
    out.reset();
    if (v.is_null()) return std::nullopt;
    static const std::vector<std::string_view> kFields = {"schemas"};
    OpenApiComponents components;
    auto e = read_record(v, "struct Components", kFields, [&](json::RecordReader& r) {
        r.custom("schemas", false, [&](const Value& f) { return detail::read_optional_schema_map(f, components.schemas); });
    });
    if (e) return e;
    out = std::move(components);
    return std::nullopt;
}

Err read_spec(const ReadContext& ctx, const Value& v, const SpecReadOptions& options, OpenApiSpec& out) {
    static const std::vector<std::string_view> kFields = {"openapi", "swagger", "info", "servers",
                                                          "paths", "components", "definitions", "tags"};
    // The two version texts have no default in the array form.
    const bool in_array = v.is_array();
    return read_record(v, "struct OpenApiSpec", kFields, [&](json::RecordReader& r) {
        r.custom("openapi", in_array, [&](const Value& f) { return read_optional_text(f, out.openapi); });
        r.custom("swagger", in_array, [&](const Value& f) { return read_optional_text(f, out.swagger); });
        r.custom("info", true, [&](const Value& f) { return read_info(f, out.info); });
        r.custom("servers", false, [&](const Value& f) {
            return detail::read_list(f, out.servers, [](const Value& item, OpenApiServer& server) {
                return read_named(item, "struct Server", "url", server.url, server.description);
            });
        });
        r.custom("paths", !options.paths_optional, [&](const Value& f) {
            return detail::read_map(f, out.paths, [&](const std::string& path, const Value& value, OpenApiPathItem& item) {
                return read_path_item(ctx, path, value, item);
            });
        });
        r.custom("components", false, [&](const Value& f) { return read_components(f, out.components); });
        r.custom("definitions", false, [&](const Value& f) { return detail::read_optional_schema_map(f, out.definitions); });
        r.custom("tags", false, [&](const Value& f) {
            return detail::read_list(f, out.tags, [](const Value& item, OpenApiTag& tag) {
                return read_named(item, "struct Tag", "name", tag.name, tag.description);
            });
        });
    });
}

}  // namespace

json::JResult<OpenApiSpec> parse_openapi_spec(json::Value& document, const SpecReadOptions& options,
                                              std::vector<std::string>* warnings) {
    detail::normalize(document);
    ReadContext ctx{&document, warnings, {}};
    OpenApiSpec spec;
    if (auto e = read_spec(ctx, document, options, spec)) return json::fail(std::move(*e));
    return spec;
}

namespace {

void write_named(json::Writer& w, std::string_view key, const std::string& name,
                 const std::optional<std::string>& description) {
    w.begin_object();
    w.key(key).string(name);
    detail::write_optional_text(w, "description", description);
    w.end_object();
}

void write_path_item(json::Writer& w, const OpenApiPathItem& item) {
    w.begin_object();
    if (item.get) write_openapi_operation(w, "get", *item.get);
    if (item.post) write_openapi_operation(w, "post", *item.post);
    if (item.put) write_openapi_operation(w, "put", *item.put);
    if (item.patch) write_openapi_operation(w, "patch", *item.patch);
    if (item.del) write_openapi_operation(w, "delete", *item.del);
    if (item.head) write_openapi_operation(w, "head", *item.head);
    if (item.options) write_openapi_operation(w, "options", *item.options);
    write_openapi_parameters(w, item.parameters);
    w.end_object();
}

}  // namespace

void write_openapi_spec(json::Writer& w, const OpenApiSpec& spec) {
    w.begin_object();
    detail::write_optional_text(w, "openapi", spec.openapi);
    detail::write_optional_text(w, "swagger", spec.swagger);
    w.key("info").begin_object();
    w.key("title").string(spec.info.title);
    detail::write_optional_text(w, "description", spec.info.description);
    detail::write_optional_text(w, "version", spec.info.version);
    w.end_object();
    w.key("servers").begin_array();
    for (const auto& server : spec.servers) write_named(w, "url", server.url, server.description);
    w.end_array();

    std::vector<const OrderedMap<OpenApiPathItem>::Entry*> paths;
    paths.reserve(spec.paths.size());
    for (const auto& entry : spec.paths) paths.push_back(&entry);
    std::sort(paths.begin(), paths.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    w.key("paths").begin_object();
    for (const auto* entry : paths) {
        w.key(entry->first);
        write_path_item(w, entry->second);
    }
    w.end_object();

    if (spec.components) {
        w.key("components").begin_object();
        if (spec.components->schemas) {
            w.key("schemas");
            write_openapi_schema_map(w, *spec.components->schemas);
        }
        w.end_object();
    }
    if (spec.definitions) {
        w.key("definitions");
        write_openapi_schema_map(w, *spec.definitions);
    }
    w.key("tags").begin_array();
    for (const auto& tag : spec.tags) write_named(w, "name", tag.name, tag.description);
    w.end_array();
    w.end_object();
}

}  // namespace corvane_client::openapi

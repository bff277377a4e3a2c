/*
 * Reads a parsed JSON document into an OpenApiSpec and writes such a spec back as JSON. Reading
 * goes down from read_spec through one function per object, each naming its fields and handing
 * nested values on with a ReadContext that carries the root, the options and the warnings. An Err
 * travels back up unless read_part turns it into a warning, which it can do for a single operation
 * or a whole path item. Writing needs no context and follows the same nesting, with paths put in
 * sorted order.
 */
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
using detail::Record;
using json::Value;

// The title is the one required field. `out` is reset first, so a description or version from an
// earlier use can't survive when the field is absent.
Err read_info(const ReadContext& ctx, const Value& v, OpenApiInfo& out) {
    static const std::vector<std::string_view> kFields = {"title", "description", "version"};
    out = OpenApiInfo{};
    return read_record(ctx, v, "struct Info", kFields, [&](Record& r) {
        r.field("title", true, [&](const ReadContext&, const Value& f) { return read_text(f, out.title); });
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.description); });
        r.field("version", false, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.version); });
    });
}

// A server or a tag: a required text and an optional description.
Err read_named(const ReadContext& ctx, const Value& v, std::string_view expected, std::string_view key,
               std::string& name, std::optional<std::string>& description) {
    const std::vector<std::string_view> fields = {key, "description"};
    // Only the description needs clearing: the name is a required field, so a successful read has
    // set it.
    description.reset();
    return read_record(ctx, v, expected, fields, [&](Record& r) {
        r.field(key, true, [&](const ReadContext&, const Value& f) { return read_text(f, name); });
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, description); });
    });
}

// One part of the document that the reading may leave out (a path item, an
// operation), read by `read(context)` into `out`. When it does not fit and
// the reading goes on, `out` is emptied and one warning says what was left
// out, in place of what `read` warned about.
template <class T, class F>
Err read_part(const ReadContext& ctx, std::string_view where, std::string_view left_out, T& out, F&& read) {
    // Warnings are collected apart from the caller's list because their fate depends on the
    // result. If the part is dropped, details about its contents would only confuse next to the
    // single message that it was left out.
    std::vector<std::string> warnings;
    ReadContext part = ctx;
    part.where = where;
    part.warnings = &warnings;
    Err e = detail::located(read(part), ctx);
    // Covers two cases: the part was read, or it failed and the reading must stop. Both pass on
    // the collected warnings, and `e` tells the caller which it was.
    if (!e || !ctx.keep_going()) {
        for (auto& w : warnings) ctx.warn(std::move(w));
        return e;
    }
    // The failed read may have filled `out` partly. For an operation slot T{} is an empty
    // optional, for a path item one without operations.
    out = T{};
    ctx.warn(fmt::format("{}: {} left out: {}", where, left_out, e->to_string()));
    // Reporting no error is what lets the caller go on with the next operation or path. The
    // warning made above reads like "GET /pets: the operation was left out: ...", ending in the
    // error's text.
    return std::nullopt;
}

Err read_path_item(const ReadContext& ctx, const std::string& path, const Value& v, OpenApiPathItem& out) {
    static const std::vector<std::string_view> kFields = {"get", "post", "put", "patch", "delete",
                                                          "head", "options", "parameters"};
    out = OpenApiPathItem{};
    auto method = [&](Record& r, std::string_view key, std::string_view name, std::optional<OpenApiOperation>& slot) {
        r.field(key, false, [&, name](const ReadContext& at, const Value& f) {
            // Each operation has its own read_part, so a bad "post" empties that slot alone and
            // "get" stays. The shared "parameters" below have none, so an error returned from them
            // concerns the whole path item and is settled in read_paths.
            return read_part(at, fmt::format("{} {}", name, path), "the operation was", slot,
                             [&](const ReadContext& op) { return detail::read_operation(op, f, slot); });
        });
    };
    return read_record(ctx, v, "struct PathItem", kFields, [&](Record& r) {
        method(r, "get", "GET", out.get);
        method(r, "post", "POST", out.post);
        method(r, "put", "PUT", out.put);
        method(r, "patch", "PATCH", out.patch);
        method(r, "delete", "DELETE", out.del);
        method(r, "head", "HEAD", out.head);
        method(r, "options", "OPTIONS", out.options);
        r.field("parameters", false,
                [&](const ReadContext& at, const Value& f) { return detail::read_parameters(at, f, out.parameters); });
    });
}

// Paths: "x-" members are extensions. A path item that does not fit keeps
// no operations when the reading goes on.
Err read_paths(const ReadContext& ctx, const Value& v, OrderedMap<OpenApiPathItem>& out) {
    return detail::read_map(
        ctx, v, out,
        [](const ReadContext& at, const std::string& path, const Value& value, OpenApiPathItem& item) {
            // This read_part encloses those of the operations. If the path item is dropped, the
            // warnings its operations had already raised go with it, because they were collected
            // in this part's own list.
            return read_part(at, path, "the path's operations were", item,
                             [&](const ReadContext& part) { return read_path_item(part, path, value, item); });
        },
        detail::MapKeys::SkipExtensions);
}

Err read_components(const ReadContext& ctx, const Value& v, std::optional<OpenApiComponents>& out) {
    out.reset();
    // A null value counts as no components and is not an error.
    if (v.is_null()) return std::nullopt;
    static const std::vector<std::string_view> kFields = {"schemas"};
    // Filled as a local and moved to `out` only on success, so after an error `out` is still none.
    // An object without "schemas" does give components, with no schema map in them.
    OpenApiComponents components;
    auto e = read_record(ctx, v, "struct Components", kFields, [&](Record& r) {
        r.field("schemas", false, [&](const ReadContext& at, const Value& f) {
            return detail::read_optional_schema_map(at, f, components.schemas);
        });
    });
    if (e) return e;
    out = std::move(components);
    return std::nullopt;
}

Err read_spec(const ReadContext& ctx, const Value& v, OpenApiSpec& out) {
    static const std::vector<std::string_view> kFields = {"openapi", "swagger", "info", "servers",
                                                          "paths", "components", "definitions", "tags"};
    // The two version texts have no default in the array form.
    const bool in_array = v.is_array();
    return read_record(ctx, v, "struct OpenApiSpec", kFields, [&](Record& r) {
        // In the object form `in_array` is false, so a document may lack either version text, or
        // both, and still be read here.
        r.field("openapi", in_array, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.openapi); });
        r.field("swagger", in_array, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.swagger); });
        r.field("info", true, [&](const ReadContext& at, const Value& f) { return read_info(at, f, out.info); });
        r.field("servers", false, [&](const ReadContext& at, const Value& f) {
            return detail::read_list(at, f, out.servers, [](const ReadContext& item_at, const Value& item, OpenApiServer& server) {
                return read_named(item_at, item, "struct Server", "url", server.url, server.description);
            });
        });
        // The caller decides through paths_optional whether a document without paths is an error;
        // `info` is required either way.
        r.field("paths", !ctx.options.paths_optional,
                [&](const ReadContext& at, const Value& f) { return read_paths(at, f, out.paths); });
        r.field("components", false,
                [&](const ReadContext& at, const Value& f) { return read_components(at, f, out.components); });
        // Read on its own, whether or not "components" is there. The two schema maps are kept in
        // separate fields and are not merged here.
        r.field("definitions", false,
                [&](const ReadContext& at, const Value& f) { return detail::read_optional_schema_map(at, f, out.definitions); });
        r.field("tags", false, [&](const ReadContext& at, const Value& f) {
            return detail::read_list(at, f, out.tags, [](const ReadContext& item_at, const Value& item, OpenApiTag& tag) {
                return read_named(item_at, item, "struct Tag", "name", tag.name, tag.description);
            });
        });
    });
}

}  // namespace

ReadResult<OpenApiSpec> parse_openapi_spec(json::Document& document, const SpecReadOptions& options,
                                           std::vector<std::string>* warnings) {
    // Comes before the context is set up, so that the root in the context and the value given to
    // read_spec are both the normalized document. The caller's document is the one worked on,
    // which is why it is not const.
    detail::normalize(document);
    ReadContext ctx;
    ctx.root = document;
    ctx.warnings = warnings;
    ctx.options = options;
    OpenApiSpec spec;
    // On an error the partly filled spec is discarded and the caller gets only the failure.
    if (auto e = read_spec(ctx, document, spec)) return detail::failure(std::move(e), ctx);
    return spec;
}

namespace {

// Counterpart of read_named: `key` is "url" for a server and "name" for a tag.
void write_named(json::Writer& w, std::string_view key, const std::string& name,
                 const std::optional<std::string>& description) {
    w.begin_object();
    w.key(key).string(name);
    detail::write_optional_text(w, "description", description);
    w.end_object();
}

void write_path_item(json::Writer& w, const OpenApiPathItem& item) {
    w.begin_object();
    // A method the path lacks gets no member. Each call passes the member's key along, so no w.key
    // comes before it; `del` goes out under "delete", the key read_path_item looks for.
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

// Members go out in the order read_spec lists its fields. "servers", "paths" and "tags" are
// written even when empty, while "components" and "definitions" appear only when the spec has
// them.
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

    // The spec is const and its entries can be large, so pointers are sorted instead of the map or
    // copies of it. Paths stored as "/b", "/a" are written as "/a", "/b", which makes the output
    // independent of their order in the source document.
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
        // Components without schemas are written as an empty object, which keeps them distinct
        // from a spec that has no components.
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

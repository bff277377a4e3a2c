/*
 * Turns a JSON value into an `OpenApiSchema` and writes one back as JSON. Recursion passes through
 * `read_schema`: it reads the members as one record, and nested properties, items and composition
 * lists come back to it with the context of their place. That makes it the point where a fault is
 * either passed up or, with `keep_going`, kept in the schema that holds it. Writing recurses the
 * same way over the finished tree and leaves faults out. The public parse functions run with
 * default options, so they refuse at the first fault.
 */
#include "openapi/schema.hpp"

#include "openapi/model_reading.hpp"

namespace corvane_client::openapi {

namespace detail {

namespace {

Err read_schema_list(const ReadContext& ctx, const Value& v, Box<std::vector<OpenApiSchema>>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    // Handed over only when the whole list has read. With `keep_going` a faulty element counts as
    // read and keeps its position in the list, carrying its fault.
    std::vector<OpenApiSchema> list;
    if (auto e = read_list(ctx, v, list, read_schema)) return e;
    out = std::move(list);
    return std::nullopt;
}

// "type": a text, or (OpenAPI 3.1) a list of texts of which the first one
// other than "null" counts; a list of nulls only is "null".
Err read_type(const ReadContext& ctx, const Value& v, std::optional<std::string>& out) {
    // A JSON null gives no type, while the text "null" is kept as a type name.
    if (!v.is_array()) return read_optional_text(v, out);
    std::vector<std::string> names;
    if (auto e = read_text_list(ctx, v, names)) return e;
    out.reset();
    for (auto& name : names) {
        if (name != "null") {
            out = std::move(name);
            return std::nullopt;
        }
    }
    // The list ["null", "string", "integer"] has returned "string" by now and ["null"] gives
    // "null"; an empty list leaves the type unset.
    if (!names.empty()) out = "null";
    return std::nullopt;
}

Err read_schema_members(const ReadContext& ctx, const Value& v, OpenApiSchema& out) {
    // The order also gives the array form its meaning: ["string", "date"] reads as type and
    // format. The pulls below follow the same order, so `Record` finds each name at its first
    // guess.
    static const std::vector<std::string_view> kFields = {
        "type", "format", "title", "description", "properties", "items", "required",
        "example", "$ref", "allOf", "oneOf", "anyOf", "enum"};
    // The callbacks of absent members do not run, so values from an earlier use of `out` have to
    // go first.
    out = OpenApiSchema{};
    return read_record(ctx, v, "struct Schema", kFields, [&](Record& r) {
        r.field("type", false, [&](const ReadContext& at, const Value& f) { return read_type(at, f, out.type); });
        r.field("format", false, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.format); });
        r.field("title", false, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.title); });
        r.field("description", false,
                [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.description); });
        r.field("properties", false, [&](const ReadContext& at, const Value& f) -> Err {
            out.properties.reset();
            if (f.is_null()) return std::nullopt;
            SchemaMap map;
            if (auto e = read_schema_map(at, f, map)) return e;
            out.properties = std::move(map);
            return std::nullopt;
        });
        r.field("items", false, [&](const ReadContext& at, const Value& f) -> Err {
            if (f.is_null()) return std::nullopt;
            OpenApiSchema items;
            // With `keep_going` this does not fail, so a faulty item schema leaves the surrounding
            // schema intact.
            if (auto e = read_schema(at, f, items)) return e;
            out.items = Box<OpenApiSchema>(std::move(items));
            return std::nullopt;
        });
        // The one member for which null is a fault, since the list reader takes nothing but
        // arrays.
        r.field("required", false, [&](const ReadContext& at, const Value& f) { return read_text_list(at, f, out.required); });
        r.field("example", false, [&](const ReadContext&, const Value& f) { return read_example(f, out.example); });
        r.field("$ref", false, [&](const ReadContext&, const Value& f) { return read_optional_text(f, out.ref); });
        r.field("allOf", false, [&](const ReadContext& at, const Value& f) { return read_schema_list(at, f, out.all_of); });
        r.field("oneOf", false, [&](const ReadContext& at, const Value& f) { return read_schema_list(at, f, out.one_of); });
        r.field("anyOf", false, [&](const ReadContext& at, const Value& f) { return read_schema_list(at, f, out.any_of); });
        r.field("enum", false, [&](const ReadContext&, const Value& f) -> Err {
            if (f.is_null()) return std::nullopt;
            if (!f.is_array()) return json::invalid_type(f, "a sequence");
            std::vector<nlohmann::json> values;
            values.reserve(f.items().size());
            // Elements are converted without a null check, so a null in the list is not dropped
            // the way a null `example` is.
            for (const auto& item : f.items()) values.push_back(json::to_generic(item));
            out.enum_values = std::move(values);
            return std::nullopt;
        });
    });
}

}  // namespace

Err read_schema_map(const ReadContext& ctx, const Value& v, SchemaMap& out) {
    // Names that start with "x-" are entries too, since a property may be called that; `read_map`
    // skips them only when told to.
    return read_map(ctx, v, out, [](const ReadContext& at, const std::string&, const Value& value, OpenApiSchema& schema) {
        return read_schema(at, value, schema);
    });
}

Err read_optional_schema_map(const ReadContext& ctx, const Value& v, std::optional<SchemaMap>& out) {
    // Cleared first, so both a null and a fault leave no map behind.
    out.reset();
    if (v.is_null()) return std::nullopt;
    SchemaMap map;
    if (auto e = read_schema_map(ctx, v, map)) return e;
    out = std::move(map);
    return std::nullopt;
}

Err read_schema(const ReadContext& ctx, const Value& v, OpenApiSchema& out) {
    // Without the option a boolean goes on to the record reader, which refuses it as the wrong
    // type.
    if (ctx.options.boolean_schemas && v.kind() == json::Kind::Bool) {
        out = OpenApiSchema{};
        return std::nullopt;
    }
    auto e = read_schema_members(ctx, v, out);
    if (!e || !ctx.keep_going()) return e;
    // Faults of the schemas inside were kept by those schemas: this one is
    // the schema that holds the member that does not fit.
    out = OpenApiSchema{};
    // What had already been read of this schema goes as well: {"title": "Pet", "format": []} keeps
    // no title, only a fault at its "/format". The place is filled in now because the parent
    // contexts are gone once the reading is over.
    out.fault = std::move(*located(std::move(e), ctx));
    return std::nullopt;
}

}  // namespace detail

ReadResult<OpenApiSchema> parse_openapi_schema(const json::Value& v) {
    // A context without parent or base makes `v` the root of the pointers, so a fault of `v`
    // itself is placed at "" and prints as its message alone.
    const detail::ReadContext ctx;
    OpenApiSchema schema;
    if (auto e = detail::read_schema(ctx, v, schema)) return detail::failure(std::move(e), ctx);
    return schema;
}

ReadResult<SchemaMap> parse_openapi_schema_map(const json::Value& v) {
    const detail::ReadContext ctx;
    SchemaMap map;
    if (auto e = detail::read_schema_map(ctx, v, map)) return detail::failure(std::move(e), ctx);
    return map;
}

namespace {

using detail::write_optional_text;

void write_schema_list(json::Writer& w, std::string_view key, const Box<std::vector<OpenApiSchema>>& list) {
    if (!list) return;
    w.key(key).begin_array();
    for (const auto& s : *list) write_openapi_schema(w, s);
    w.end_array();
}

}  // namespace

void write_openapi_schema(json::Writer& w, const OpenApiSchema& s) {
    // A schema that holds a fault has nothing else set and comes out as {}, as does one read from
    // `true` or `false`.
    w.begin_object();
    write_optional_text(w, "type", s.type);
    write_optional_text(w, "format", s.format);
    write_optional_text(w, "title", s.title);
    write_optional_text(w, "description", s.description);
    if (s.properties) {
        w.key("properties");
        write_openapi_schema_map(w, *s.properties);
    }
    if (s.items) {
        w.key("items");
        write_openapi_schema(w, *s.items);
    }
    // An empty list is the same as an absent member in the model, and neither is written.
    if (!s.required.empty()) {
        w.key("required").begin_array();
        for (const auto& name : s.required) w.string(name);
        w.end_array();
    }
    if (s.example) w.key("example").generic(*s.example);
    write_optional_text(w, "$ref", s.ref);
    write_schema_list(w, "allOf", s.all_of);
    write_schema_list(w, "oneOf", s.one_of);
    write_schema_list(w, "anyOf", s.any_of);
    if (s.enum_values) {
        w.key("enum").begin_array();
        for (const auto& value : *s.enum_values) w.generic(value);
        w.end_array();
    }
    w.end_object();
}

void write_openapi_schema_map(json::Writer& w, const SchemaMap& map) {
    w.begin_object();
    // Entries go out in the map's own order, which after reading is that of the document.
    for (const auto& [name, schema] : map) {
        w.key(name);
        write_openapi_schema(w, schema);
    }
    w.end_object();
}

}  // namespace corvane_client::openapi

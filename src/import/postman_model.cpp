/*
 * Turns a normalised parsed Postman document into the in-memory model and flattens its key/value
 * entries into pairs. Reading goes top down: the collection's reader pulls in items, auth and
 * events, each through its own Codec, and nested items come back to the same reader. The readers
 * share a pattern: fill a local record through a RecordReader, then ask finish() for the error,
 * which must happen before the record is returned because the field calls' outcomes are not
 * checked one by one. The schema version is checked after the whole document has been read.
 */
#include "import/postman_model.hpp"

#include <fmt/format.h>

namespace corvane_client::json {

using namespace import_;

// No field is required, so an entry with neither key nor id still reads; postman_kv_to_pair drops
// it later.
JResult<PostmanField> Codec<PostmanField>::read(const Value& v) {
    PostmanField f;
    RecordReader r(v, "struct Field", {"key", "id", "value", "type", "disabled", "src", "contentType"});
    r.optional("key", f.key);
    r.optional("id", f.id);
    r.defaulted("value", f.value);
    r.optional("type", f.type);
    r.defaulted("disabled", f.disabled);
    r.defaulted("src", f.src);
    r.optional("contentType", f.content_type);
    if (auto e = r.finish()) return fail(std::move(*e));
    return f;
}

// The mode is not compared with the data: a body carrying both raw text and form fields keeps
// both, and the choice is left to the consumer.
JResult<PostmanBody> Codec<PostmanBody>::read(const Value& v) {
    PostmanBody b;
    RecordReader r(v, "struct Body", {"mode", "raw", "formdata", "urlencoded", "options", "disabled"});
    r.optional("mode", b.mode);
    r.optional("raw", b.raw);
    r.defaulted("formdata", b.formdata);
    r.defaulted("urlencoded", b.urlencoded);
    r.optional("options", b.options);
    r.defaulted("disabled", b.disabled);
    if (auto e = r.finish()) return fail(std::move(*e));
    return b;
}

JResult<PostmanScript> Codec<PostmanScript>::read(const Value& v) {
    PostmanScript s;
    RecordReader r(v, "struct Script", {"exec"});
    r.defaulted("exec", s.exec);
    if (auto e = r.finish()) return fail(std::move(*e));
    return s;
}

// The listen text is required but not checked against known event names, so an unfamiliar event
// reads like any other.
JResult<PostmanEvent> Codec<PostmanEvent>::read(const Value& v) {
    PostmanEvent e;
    RecordReader r(v, "struct Event", {"listen", "script", "disabled"});
    r.required("listen", e.listen);
    r.optional("script", e.script);
    r.defaulted("disabled", e.disabled);
    if (auto err = r.finish()) return fail(std::move(*err));
    return e;
}

JResult<PostmanAuth> Codec<PostmanAuth>::read(const Value& v) {
    if (!v.is_object()) return fail(invalid_type(v, "struct PostmanAuth"));
    PostmanAuth a;
    RecordReader r(v, "struct PostmanAuth", {"type"}, false);
    r.required("type", a.type);
    if (auto e = r.finish()) return fail(std::move(*e));
    // The details sit under keys that vary with the auth type, so they are gathered generically:
    // {"type": "bearer", "bearer": [...]} gives type "bearer" and one details entry, "bearer",
    // whose value keeps its JSON shape. If a key comes twice, the later value replaces the
    // earlier.
    for (const auto& m : v.members())
        if (m.key != "type") a.details.insert_or_assign(std::string(m.key), to_generic(m.value));
    return a;
}

JResult<UrlParts> Codec<UrlParts>::read(const Value& v) {
    UrlParts u;
    RecordReader r(v, "struct UrlParts", {"raw", "protocol", "host", "port", "path", "hash", "query"});
    r.optional("raw", u.raw);
    r.optional("protocol", u.protocol);
    r.optional("host", u.host);
    r.optional("port", u.port);
    r.optional("path", u.path);
    r.optional("hash", u.hash);
    r.optional("query", u.query);
    if (auto e = r.finish()) return fail(std::move(*e));
    // Read outside the record so that a bad entry cannot fail the URL, which would make read_url
    // report a mismatch and the request fail with it. Of three entries with one unreadable, two
    // are kept, in order.
    if (Value variables = v.is_object() ? v.find("variable") : nullptr; variables && variables->is_array())
        for (const auto& element : variables->items())
            if (auto field = json::read<PostmanField>(element)) u.variable.push_back(std::move(*field));
    return u;
}

namespace {

// Untagged choices: the first alternative that reads wins.
JResult<PostmanUrl> read_url(const Value& v) {
    if (v.is_string()) return PostmanUrl(std::string(v.str()));
    // The specific error from the parts is dropped here; the caller sees only the general
    // mismatch.
    if (auto parts = json::read<UrlParts>(v)) return PostmanUrl(std::move(*parts));
    return fail(untagged_mismatch("PostmanUrl"));
}

JResult<PostmanHeaders> read_headers(const Value& v) {
    // A list that does not read falls through to the string test, fails that too and ends as a
    // mismatch.
    if (auto list = json::read<std::vector<PostmanField>>(v)) return PostmanHeaders(std::move(*list));
    if (v.is_string()) return PostmanHeaders(std::string(v.str()));
    return fail(untagged_mismatch("Headers"));
}

JResult<PostmanRequest> read_request(const Value& v) {
    if (v.is_string()) return PostmanRequest(std::string(v.str()));
    if (auto details = json::read<RequestDetails>(v)) return PostmanRequest(std::move(*details));
    return fail(untagged_mismatch("Request"));
}

// Adapts a reader's result to what RecordReader::custom takes, where nullopt means success. On
// failure `out` is left untouched.
template <class T, class F>
std::optional<Error> read_into(const Value& v, T& out, F&& reader) {
    auto r = reader(v);
    if (!r) return std::move(r).error();
    out = std::move(*r);
    return std::nullopt;
}

}  // namespace

// The header and url fields are variants, so they go through custom with the readers above.
// Without a method the model's "GET" stays.
JResult<RequestDetails> Codec<RequestDetails>::read(const Value& v) {
    RequestDetails d;
    RecordReader r(v, "struct RequestDetails", {"method", "header", "body", "url", "auth", "event"});
    r.defaulted("method", d.method);
    r.custom("header", false, [&](const Value& fv) { return read_into(fv, d.header, read_headers); });
    r.optional("body", d.body);
    r.custom("url", true, [&](const Value& fv) { return read_into(fv, d.url, read_url); });
    r.optional("auth", d.auth);
    r.defaulted("event", d.event);
    if (auto e = r.finish()) return fail(std::move(*e));
    return d;
}

// Calls itself through the item field, one level for each level of nested folders. A missing item
// list stays nullopt, which differs from a present but empty one.
JResult<PostmanItem> Codec<PostmanItem>::read(const Value& v) {
    PostmanItem it;
    RecordReader r(v, "struct Item", {"name", "item", "request", "auth", "event"});
    r.defaulted("name", it.name);
    r.optional("item", it.item);
    r.custom("request", false, [&](const Value& fv) -> std::optional<Error> {
        // An explicit null counts as no request; passed on, it would be neither URL text nor
        // details and would fail the item.
        if (fv.is_null()) return std::nullopt;
        return read_into(fv, it.request, read_request);
    });
    r.optional("auth", it.auth);
    r.defaulted("event", it.event);
    if (auto e = r.finish()) return fail(std::move(*e));
    return it;
}

JResult<PostmanInfo> Codec<PostmanInfo>::read(const Value& v) {
    PostmanInfo i;
    RecordReader r(v, "struct Info", {"name", "description", "schema"});
    r.required("name", i.name);
    r.optional("description", i.description);
    r.optional("schema", i.schema);
    if (auto e = r.finish()) return fail(std::move(*e));
    return i;
}

JResult<PostmanCollection> Codec<PostmanCollection>::read(const Value& v) {
    PostmanCollection c;
    RecordReader r(v, "struct PostmanCollection", {"info", "item", "auth", "event", "variable"}, false);
    r.required("info", c.info);
    r.required("item", c.item);
    r.optional("auth", c.auth);
    r.defaulted("event", c.event);
    r.defaulted("variable", c.variable);
    if (auto e = r.finish()) return fail(std::move(*e));
    return c;
}

}  // namespace corvane_client::json

namespace corvane_client::import_ {

// These wrappers read single parts of a collection. They hand back the plain JSON error and do no
// schema check, unlike read_postman_collection.
json::JResult<PostmanInfo> read_postman_info_value(const json::Value& v) { return json::read<PostmanInfo>(v); }
json::JResult<std::vector<PostmanItem>> read_postman_items_value(const json::Value& v) {
    return json::read<std::vector<PostmanItem>>(v);
}
json::JResult<PostmanAuth> read_postman_auth_value(const json::Value& v) { return json::read<PostmanAuth>(v); }
json::JResult<std::vector<PostmanEvent>> read_postman_events_value(const json::Value& v) {
    return json::read<std::vector<PostmanEvent>>(v);
}
json::JResult<std::vector<PostmanField>> read_postman_field_list_value(const json::Value& v) {
    return json::read<std::vector<PostmanField>>(v);
}
json::JResult<PostmanField> read_postman_field_value(const json::Value& v) { return json::read<PostmanField>(v); }

AppResult<PostmanCollection> read_postman_collection(const json::Value& document) {
    auto c = json::read<PostmanCollection>(document);
    if (!c) return err(AppError::parse(fmt::format("Invalid Postman collection: {}", c.error().to_string())));
    const auto& schema = c->info.schema;
    // A missing schema is accepted; a present one must contain either marker. The closing dot
    // matters: "/v2.1.0/" passes, while "/v2.10.0/" and an empty text are refused. Since the
    // record is read first, a document of another version whose structure differs fails as a parse
    // error instead.
    if (schema && schema->find("/v2.0.") == std::string::npos && schema->find("/v2.1.") == std::string::npos)
        return err(AppError::validation("Only Postman collection versions 2.0 and 2.1 are supported"));
    return std::move(*c);
}

std::optional<std::pair<std::string, std::string>> postman_kv_to_pair(const PostmanField& field) {
    if (field.disabled) return std::nullopt;
    // Presence decides, not content: an empty key still wins over a filled id.
    const auto& name = field.key ? field.key : field.id;
    if (!name) return std::nullopt;
    std::string value;
    // Strings are taken directly because their JSON text would carry quotes. A number 8080 becomes
    // "8080" and true becomes "true".
    if (field.value.is_string()) value = field.value.get<std::string>();
    else if (!field.value.is_null()) value = json::to_text(field.value);
    return std::make_pair(*name, std::move(value));
}

// Order and repeated names survive, since the result is a list and not a map: a=1, a disabled b=2
// and a=3 give (a, 1) and (a, 3).
std::vector<std::pair<std::string, std::string>> next_postman_field_pair(const std::vector<PostmanField>& fields) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : fields)
        if (auto p = postman_kv_to_pair(f)) out.push_back(std::move(*p));
    return out;
}

}  // namespace corvane_client::import_

/*
 * Converts collections, folders and saved requests to and from their JSON records. Each reader
 * registers its field names with a RecordReader, pulls the fields one by one into a fresh record,
 * and returns it only if the final check reports no error. The writers emit the same fields in the
 * same order, so a change to a record's fields has to be made in the name list, the read calls and
 * the writer together.
 */
#include "models/collection.hpp"

// ---- JSON forms ------------------------------------------------------------------

namespace corvane_client::json {

using models::Collection;
using models::CollectionFolder;
using models::CollectionRequest;

JResult<Collection> Codec<Collection>::read(const Value& v) {
    Collection c;
    // The name list, the calls below and the writer share one order. Keep it when adding a field,
    // since a record may also arrive as a plain array of values, where only position tells the
    // fields apart.
    RecordReader r(v, "struct Collection", {"id", "name", "description", "sort_order", "variables", "secret_keys"});
    r.defaulted("id", c.id);
    r.required("name", c.name);
    r.optional("description", c.description);
    r.defaulted("sort_order", c.sort_order);
    r.defaulted("variables", c.variables);
    r.defaulted("secret_keys", c.secret_keys);
    // The results of the field calls above are not looked at one by one; a failure among them
    // surfaces here, so the record must not be used before this check.
    if (auto e = r.finish()) return fail(std::move(*e));
    return c;
}

// Leaves out keyring_revision, and the reader does not ask for it either, so a collection that
// passes through JSON comes back with it unset.
void Codec<Collection>::write(Writer& w, const Collection& c) {
    w.begin_object();
    w.key("id").integer(c.id);
    w.key("name").string(c.name);
    w.key("description");
    json::write(w, c.description);
    w.key("sort_order").integer(c.sort_order);
    w.key("variables");
    // Values go out just as the collection holds them; secret_keys is written beside them and not
    // consulted here.
    json::write(w, c.variables);
    w.key("secret_keys");
    json::write(w, c.secret_keys);
    w.end_object();
}

// Stricter than the other two readers: id, collection_id and sort_order are required here but
// defaulted there. Only parent_folder_id is optional.
JResult<CollectionFolder> Codec<CollectionFolder>::read(const Value& v) {
    CollectionFolder f;
    RecordReader r(v, "struct CollectionFolder", {"id", "collection_id", "name", "parent_folder_id", "sort_order"});
    r.required("id", f.id);
    r.required("collection_id", f.collection_id);
    r.required("name", f.name);
    r.optional("parent_folder_id", f.parent_folder_id);
    r.required("sort_order", f.sort_order);
    if (auto e = r.finish()) return fail(std::move(*e));
    return f;
}

void Codec<CollectionFolder>::write(Writer& w, const CollectionFolder& f) {
    w.begin_object();
    w.key("id").integer(f.id);
    w.key("collection_id").integer(f.collection_id);
    w.key("name").string(f.name);
    // The key is written even when the folder has no parent, so the record always has five fields.
    w.key("parent_folder_id");
    json::write(w, f.parent_folder_id);
    w.key("sort_order").integer(f.sort_order);
    w.end_object();
}

// Only name, method and url are required. The ids and the sort order are defaulted, so a request
// can be read before it belongs to a stored collection.
JResult<CollectionRequest> Codec<CollectionRequest>::read(const Value& v) {
    CollectionRequest q;
    RecordReader r(v, "struct CollectionRequest",
                   {"id", "collection_id", "folder_id", "name", "method", "url", "headers", "body", "body_type",
                    "auth_type", "auth_data", "params", "config_json", "scripts", "sort_order"});
    r.defaulted("id", q.id);
    r.defaulted("collection_id", q.collection_id);
    r.optional("folder_id", q.folder_id);
    r.required("name", q.name);
    r.required("method", q.method);
    r.required("url", q.url);
    r.defaulted("headers", q.headers);
    r.optional("body", q.body);
    r.defaulted("body_type", q.body_type);
    r.defaulted("auth_type", q.auth_type);
    r.optional("auth_data", q.auth_data);
    r.defaulted("params", q.params);
    r.optional("config_json", q.config_json);
    r.optional("scripts", q.scripts);
    r.defaulted("sort_order", q.sort_order);
    if (auto e = r.finish()) return fail(std::move(*e));
    return q;
}

void Codec<CollectionRequest>::write(Writer& w, const CollectionRequest& q) {
    w.begin_object();
    w.key("id").integer(q.id);
    w.key("collection_id").integer(q.collection_id);
    w.key("folder_id");
    json::write(w, q.folder_id);
    w.key("name").string(q.name);
    w.key("method").string(q.method);
    w.key("url").string(q.url);
    w.key("headers");
    json::write(w, q.headers);
    w.key("body");
    json::write(w, q.body);
    w.key("body_type");
    json::write(w, q.body_type);
    // Uses the AuthType codec and so carries the variant name, such as "ApiKey", not the column
    // name "api_key".
    w.key("auth_type");
    json::write(w, q.auth_type);
    w.key("auth_data");
    json::write(w, q.auth_data);
    w.key("params");
    json::write(w, q.params);
    w.key("config_json");
    json::write(w, q.config_json);
    w.key("scripts");
    json::write(w, q.scripts);
    w.key("sort_order").integer(q.sort_order);
    w.end_object();
}

}  // namespace corvane_client::json

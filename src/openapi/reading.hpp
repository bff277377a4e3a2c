// Shared pieces of the OpenAPI model readers. Internal to src/openapi.
//
// A document is read from a parsed JSON tree whose objects have been
// normalised first: members sorted by name in byte order, one member per
// name (the last occurrence wins). Records are read with json::RecordReader,
// so of two faulty members the one whose name sorts first is reported, and a
// missing required member only after every present member read. Error texts
// carry no position: the import shows them behind its own prefix.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "openapi/ordered_map.hpp"

namespace corvane_client::openapi::detail {

using json::Value;
using Err = std::optional<json::Error>;

// What the readers of one document share: the whole document (for local
// "$ref" pointers to parameters and request bodies), where the reader
// stands (for warnings) and the warnings collected so far.
struct ReadContext {
    const Value* root = nullptr;
    std::vector<std::string>* warnings = nullptr;
    std::string where;
    void warn(std::string text) const {
        if (warnings) warnings->push_back(std::move(text));
    }
};

// Sort every object's members by name and keep one member per name (the
// last one given). Recurses through the whole tree.
void normalize(Value& v);

// The members of a normalised object in the order they stood in the text
// (by the position of their keys).
std::vector<const json::Member*> members_in_document_order(const Value& object);

// A text. Besides JSON strings this takes a YAML plain scalar that resolved
// to a number or a boolean (`version: 1.0`) as the text it was written as;
// the YAML reader keeps that source text in the value's `str`.
Err read_text(const Value& v, std::string& out);
// null gives none.
Err read_optional_text(const Value& v, std::optional<std::string>& out);
Err read_bool(const Value& v, bool& out);
Err read_text_list(const Value& v, std::vector<std::string>& out);
// Any JSON value; null gives none (an example of null is no example).
Err read_example(const Value& v, std::optional<nlohmann::json>& out);

template <class T, class F>
Err read_list(const Value& v, std::vector<T>& out, F&& read_element) {
    if (!v.is_array()) return json::invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        T element{};
        if (auto e = read_element(item, element)) return e;
        out.push_back(std::move(element));
    }
    return std::nullopt;
}

// A JSON object read as a map: members are read in name order (so the
// first faulty one by name is reported), entries kept in document order.
template <class T, class F>
Err read_map(const Value& v, OrderedMap<T>& out, F&& read_value) {
    if (!v.is_object()) return json::invalid_type(v, "a map");
    std::vector<T> values(v.members.size());
    for (std::size_t i = 0; i < v.members.size(); ++i)
        if (auto e = read_value(v.members[i].key, v.members[i].value, values[i])) return e;
    out = OrderedMap<T>{};
    const json::Member* base = v.members.data();
    for (const json::Member* m : members_in_document_order(v))
        out.insert_or_assign(m->key, std::move(values[static_cast<std::size_t>(m - base)]));
    return std::nullopt;
}

// Read a record of `fields` (declaration order) from an object or from the
// array of its field values. `body(reader)` pulls the fields. An array with
// more values than fields fails with "invalid length N, expected fewer
// elements in array" once its first values have read.
template <class F>
Err read_record(const Value& v, std::string_view expected, const std::vector<std::string_view>& fields, F&& body) {
    if (v.is_array() && v.items.size() > fields.size()) {
        Value head;
        head.kind = json::Kind::Array;
        head.items.assign(v.items.begin(), v.items.begin() + static_cast<std::ptrdiff_t>(fields.size()));
        if (auto e = read_record(head, expected, fields, body)) return e;
        return json::invalid_length(v.items.size(), "fewer elements in array", {});
    }
    json::RecordReader reader(v, std::string(expected), fields);
    body(reader);
    return reader.finish();
}

// Writing helpers: a text member only when present; an array of texts.
void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text);
void write_text_list(json::Writer& w, const std::vector<std::string>& list);

// Follow a local reference ("#/components/parameters/limit") through the
// document. Chains of references are followed; none when the pointer names
// nothing, leaves the document or loops.
const Value* resolve_local_ref(const Value& root, std::string_view ref);

// The "$ref" text of a reference object, or none.
std::optional<std::string> reference_of(const Value& v);

}  // namespace corvane_client::openapi::detail

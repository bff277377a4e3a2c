// Shared pieces of the OpenAPI model readers. Internal to src/openapi.
//
// A document is read from a parsed JSON tree whose objects have been
// normalised first: members sorted by name in byte order, one member per
// name (the last occurrence wins). Of two faulty members of a record the one
// whose name sorts first is reported, and a missing required member only
// after every present member read.
//
// Every reader takes the context of the value it reads. A fault it returns
// either has its place already (`pointer`) or stands for the value the
// reader was given; the caller, which knows that value's place, fills it in
// (`located`). So a fault carries the JSON pointer of where it happened.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "openapi/ordered_map.hpp"
#include "openapi/read_result.hpp"

namespace corvane_client::openapi::detail {

using json::Value;
using Err = std::optional<ReadFault>;

// What the readers of one document share, and where the value being read
// stands. A context names its place by a link to its parent's context, so a
// child context lives only while its parent's reader runs.
struct ReadContext {
    static constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

    Value root = nullptr;  // the whole document, for local "$ref" pointers
    std::vector<std::string>* warnings = nullptr;
    SpecReadOptions options;
    std::string_view where;  // what warnings start with: "GET /pets", "/pets"

    const ReadContext* parent = nullptr;
    std::string_view key;           // member name under the parent, or
    std::size_t index = kNoIndex;   // element index under the parent
    std::string_view base;          // for a context without parent: its pointer ("" the document)

    ReadContext at(std::string_view member) const;
    ReadContext at(std::size_t element) const;
    // The same readers for a value that a "$ref" pointer ("/components/…") names.
    ReadContext rebased(std::string_view pointer) const;
    // The JSON pointer of this place.
    std::string pointer() const;
    bool keep_going() const { return options.keep_going; }
    void warn(std::string text) const {
        if (warnings) warnings->push_back(std::move(text));
    }

private:
    ReadContext step(const ReadContext* parent, std::string_view key, std::size_t index, std::string_view base) const;
};

// Give a fault without a place the place `at`.
inline Err located(Err e, const ReadContext& at) {
    if (e && !e->pointer) e->pointer = at.pointer();
    return e;
}

// A public reader's failure: `e` (which is set) with its place.
inline Unexpected<ReadFault> failure(Err e, const ReadContext& at) { return {std::move(*located(std::move(e), at))}; }

// Sort every object's members by name and keep one member per name (the
// last one given), through the whole document.
void normalize(json::Document& document);

// The indices of a normalised object's members in the order they stood in
// the text (by the position of their keys).
std::vector<std::size_t> members_in_document_order(const Value& object);

// Extension members ("x-…") of the objects that may carry them.
inline bool is_extension(std::string_view name) { return name.substr(0, 2) == "x-"; }

// A text. Besides JSON strings this takes a YAML plain scalar that resolved
// to a number or a boolean (`version: 1.0`) as the text it was written as;
// the YAML reader keeps that source text in the value's `str`.
Err read_text(const Value& v, std::string& out);
// null gives none.
Err read_optional_text(const Value& v, std::optional<std::string>& out);
Err read_bool(const Value& v, bool& out);
Err read_text_list(const ReadContext& ctx, const Value& v, std::vector<std::string>& out);
// Any JSON value; null gives none (an example of null is no example).
Err read_example(const Value& v, std::optional<nlohmann::json>& out);

// `read_element(context, value, element) -> Err` for each element.
template <class T, class F>
Err read_list(const ReadContext& ctx, const Value& v, std::vector<T>& out, F&& read_element) {
    if (!v.is_array()) return json::invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items().size());
    for (std::size_t i = 0; i < v.items().size(); ++i) {
        T element{};
        const ReadContext at = ctx.at(i);
        if (auto e = read_element(at, v.items()[i], element)) return located(std::move(e), at);
        out.push_back(std::move(element));
    }
    return std::nullopt;
}

enum class MapKeys { All, SkipExtensions };

// A JSON object read as a map, `read_value(context, key, value, entry) ->
// Err` for each member: members are read in name order (so the first faulty
// one by name is reported), entries kept in document order. With
// SkipExtensions, "x-" members are no entries.
template <class T, class F>
Err read_map(const ReadContext& ctx, const Value& v, OrderedMap<T>& out, F&& read_value, MapKeys keys = MapKeys::All) {
    if (!v.is_object()) return json::invalid_type(v, "a map");
    auto skipped = [&](const json::Member& m) { return keys == MapKeys::SkipExtensions && is_extension(m.key); };
    const auto members = v.members();
    std::vector<T> values(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const json::Member m = members[i];
        if (skipped(m)) continue;
        const ReadContext at = ctx.at(m.key);
        if (auto e = read_value(at, std::string(m.key), m.value, values[i])) return located(std::move(e), at);
    }
    out = OrderedMap<T>{};
    for (std::size_t i : members_in_document_order(v))
        if (!skipped(members[i])) out.insert_or_assign(std::string(members.key(i)), std::move(values[i]));
    return std::nullopt;
}

// One record read from an object, or from the array of its field values in
// field order. Fields are pulled in field order; `finish` gives the fault
// that comes first in the document (member order, then missing fields).
class Record {
public:
    // `array_limit`: in the array form, the values after the first so many are not there.
    Record(const ReadContext& ctx, const Value& v, std::string_view expected, const std::vector<std::string_view>& fields,
           std::size_t array_limit = std::numeric_limits<std::size_t>::max());
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // `read(context, value) -> Err` when the member (or position) is there;
    // a missing required one is "missing field" (or, in the array form,
    // "invalid length").
    template <class F>
    void field(std::string_view key, bool required, F&& read) {
        if (shape_) return;
        Value value = nullptr;
        std::size_t order = 0;
        if (!locate(key, required, value, order)) return;
        const ReadContext at = array_ ? ctx_.at(order) : ctx_.at(v_.members().key(order));
        if (auto e = read(at, value)) note(order, *located(std::move(e), at));
    }
    Err finish();

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t field_index(std::string_view key) const;
    bool locate(std::string_view key, bool required, Value& value, std::size_t& order);
    void note(std::size_t order, ReadFault f);

    const ReadContext& ctx_;
    Value v_;
    std::size_t array_size_ = 0;  // the values of the array form
    std::string_view expected_;
    const std::vector<std::string_view>& fields_;
    bool array_ = false;
    std::size_t next_field_ = 0;  // the field after the one pulled last
    // object form: the member of each field, or kNone; in place for the
    // records of the model, which have at most kInPlace fields
    static constexpr std::size_t kInPlace = 16;
    std::size_t in_place_[kInPlace];
    std::vector<std::size_t> more_;
    std::size_t* first_member_ = in_place_;
    Err shape_;
    std::optional<std::pair<std::size_t, ReadFault>> best_;
};

// Read a record of `fields` with `body(record)`. An array with more values
// than fields fails with "invalid length N, expected fewer elements in
// array" once its first values have read.
template <class F>
Err read_record(const ReadContext& ctx, const Value& v, std::string_view expected,
                const std::vector<std::string_view>& fields, F&& body) {
    if (v.is_array() && v.items().size() > fields.size()) {
        // the first values are read as a record of their own
        Record head(ctx, v, expected, fields, fields.size());
        body(head);
        if (auto e = head.finish()) return e;
        return json::invalid_length(v.items().size(), "fewer elements in array", {});
    }
    Record record(ctx, v, expected, fields);
    body(record);
    return record.finish();
}

// Writing helpers: a text member only when present; an array of texts.
void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text);
void write_text_list(json::Writer& w, const std::vector<std::string>& list);

// Follow a local reference ("#/components/parameters/limit") through the
// document. Chains of references are followed; `target` is none when the
// pointer names nothing, leaves the document or loops. `pointer` is the
// pointer of the last reference followed (the text after its "#").
struct ResolvedRef {
    Value target = nullptr;
    std::string_view pointer;
};
ResolvedRef resolve_local_ref(const Value& root, std::string_view ref);

// The "$ref" text of a reference object, or none.
std::optional<std::string_view> reference_of(const Value& v);

}  // namespace corvane_client::openapi::detail

// Strict JSON reading and compact writing for the program's own records.
//
// Reading goes text -> positioned `Value` tree (parse_document) -> record via
// `Codec<T>::read`. The parser enforces one value per text, a nesting limit of
// 128, and reports syntax errors in a fixed vocabulary with " at line L column
// C". Typed readers report "invalid type: …, expected …", "missing field `x`",
// "duplicate field `x`", "unknown variant `x`, expected …" and so on, with the
// position of the value where they stopped.
//
// Generic values (display, redaction) use nlohmann::json (sorted keys, last
// key wins); `to_generic` converts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace corvane_client::json {

// The error of the JSON reader or writer. `line` 0 means "no position".
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
    // message, plus " at line {} column {}" when there is a position
    std::string to_string() const;
};

template <class T>
using JResult = Result<T, Error>;

inline Unexpected<Error> fail(Error e) { return {std::move(e)}; }

struct Pos {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

enum class Kind : std::uint8_t { Null, Bool, PosInt, NegInt, Float, String, Array, Object };

struct Member;

// A parsed JSON value with the positions the typed readers report.
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t uint = 0;   // PosInt
    std::int64_t sint = 0;    // NegInt
    double real = 0.0;        // Float
    std::string str;          // String
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object, in document order, repeats kept
    Pos begin;  // just before the first character of the value
    Pos start;  // just after the first character of the value
    Pos end;    // just after the last character of the value

    bool is_null() const { return kind == Kind::Null; }
    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_number() const { return kind == Kind::PosInt || kind == Kind::NegInt || kind == Kind::Float; }
    // First member with this key, or null.
    const Value* find(std::string_view key) const;
    // Where an "invalid type" error about this value is reported: before the
    // opening bracket of arrays and objects (the reader only peeked at it),
    // after the value otherwise.
    Pos error_pos() const { return (kind == Kind::Array || kind == Kind::Object) ? begin : end; }
};

struct Member {
    std::string key;
    Pos key_end;  // just after the closing quote of the key
    Value value;
};

// Parse a whole text: one value, only blanks, tabs, CR and LF around it.
JResult<Value> parse_document(std::string_view text);

// Generic conversion (sorted keys, last key wins; integers stay integers).
nlohmann::json to_generic(const Value& v);
Value from_generic(const nlohmann::json& j);

// ---- error construction (the reader's fixed vocabulary) ----------------

// The reader's description of a found value: "string \"x\"", "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& v);
Error error_at(std::string message, Pos pos);
Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view expected);
Error invalid_length(std::size_t len, std::string_view expected, Pos pos);
// "unknown variant `x`, expected `A` or `B`" / "expected one of `A`, `B`, `C`"
Error unknown_variant(std::string_view name, const std::vector<std::string_view>& variants, Pos pos);
Error unknown_field(std::string_view name, const std::vector<std::string_view>& fields, Pos pos);
Error missing_field(std::string_view name, Pos pos);
Error duplicate_field(std::string_view name, Pos pos);
// "struct X with N elements" ("element" for N == 1)
std::string struct_expected_with_len(std::string_view expected, std::size_t n);
// Give a position to an error that has none (line 0); others stay as they are.
inline Error fill_position(Error e, Pos pos) {
    if (e.line == 0) { e.line = pos.line; e.column = pos.column; }
    return e;
}
// Where a streaming reader stands after an element of `container` failed
// without a position of its own: before the next element of an array, after
// the value of an object member, after the container for the last one.
Pos resume_pos(const Value& container, std::size_t index);

// Whole numbers of a given width: "invalid value: integer `N`, expected {name}"
// outside [min, max], "invalid type: …" for fractions and other kinds.
JResult<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name);
JResult<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name);

// ---- compact / indented writer -------------------------------------------

// Writes JSON in declaration order; strings escaped as the program's writers
// do (\" \\ \b \t \n \f \r, other controls as \u00xx, everything else as is;
// invalid UTF-8 is replaced by U+FFFD, never thrown).
class Writer {
public:
    explicit Writer(int indent = 0) : indent_(indent) {}
    Writer& null();
    Writer& boolean(bool b);
    Writer& integer(std::int64_t i);
    Writer& uinteger(std::uint64_t u);
    // Fewest digits that read back to the same double; plain notation when
    // the decimal exponent is -5..15 (always with a fraction: 100.0, 0.0),
    // otherwise 1e+16 / 1.5e-7 / 1e-6. Non-finite as null.
    Writer& number(double d);
    Writer& string(std::string_view s);
    Writer& begin_object();
    Writer& key(std::string_view k);
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    // A complete JSON value written as is (already valid JSON text).
    Writer& raw(std::string_view json_text);
    // A generic value, keys in its own (sorted) order.
    Writer& generic(const nlohmann::json& j);
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void newline();
    std::string out_;
    struct Frame { bool object; bool empty; };
    std::vector<Frame> stack_;
    bool after_key_ = false;
    int indent_;
};

// Escape a string into a JSON string literal (quotes included).
void write_escaped(std::string& out, std::string_view s);
// The shortest round-trip text of a finite double in the writers' layout.
std::string format_double(double d);

// ---- codecs ----------------------------------------------------------------

// Specialise for each record: static JResult<T> read(const Value&);
// static void write(Writer&, const T&).
template <class T, class = void>
struct Codec;

template <class T>
JResult<T> read(const Value& v) { return Codec<T>::read(v); }

template <class T>
void write(Writer& w, const T& value) { Codec<T>::write(w, value); }

// Parse a whole text and read one T from it.
template <class T>
JResult<T> from_text(std::string_view text) {
    auto doc = parse_document(text);
    if (!doc) return fail(std::move(doc).error());
    return Codec<T>::read(*doc);
}

template <class T>
std::string to_text(const T& value, int indent = 0) {
    Writer w(indent);
    Codec<T>::write(w, value);
    return w.take();
}

// Built-in codecs. Whole numbers check their kind and width: "u16", "u32",
// "u64", "usize", "i32", "i64"; floats accept any number ("f64").
template <> struct Codec<bool> { static JResult<bool> read(const Value&); static void write(Writer& w, bool b) { w.boolean(b); } };
template <> struct Codec<std::string> { static JResult<std::string> read(const Value&); static void write(Writer& w, const std::string& s) { w.string(s); } };
template <> struct Codec<std::uint16_t> { static JResult<std::uint16_t> read(const Value&); static void write(Writer& w, std::uint16_t v) { w.uinteger(v); } };
template <> struct Codec<std::uint32_t> { static JResult<std::uint32_t> read(const Value&); static void write(Writer& w, std::uint32_t v) { w.uinteger(v); } };
template <> struct Codec<std::uint64_t> { static JResult<std::uint64_t> read(const Value&); static void write(Writer& w, std::uint64_t v) { w.uinteger(v); } };
template <> struct Codec<std::int32_t> { static JResult<std::int32_t> read(const Value&); static void write(Writer& w, std::int32_t v) { w.integer(v); } };
template <> struct Codec<std::int64_t> { static JResult<std::int64_t> read(const Value&); static void write(Writer& w, std::int64_t v) { w.integer(v); } };
template <> struct Codec<double> { static JResult<double> read(const Value&); static void write(Writer& w, double v) { w.number(v); } };
// Any JSON value ("any valid JSON value"), kept generic.
template <> struct Codec<nlohmann::json> { static JResult<nlohmann::json> read(const Value& v) { return to_generic(v); } static void write(Writer& w, const nlohmann::json& j) { w.generic(j); } };

// A (name, value) pair written as a two-element array ("a tuple of size 2").
using StringPair = std::pair<std::string, std::string>;
template <> struct Codec<StringPair> { static JResult<StringPair> read(const Value&); static void write(Writer&, const StringPair&); };

// null reads as none; anything else through T.
template <class T>
struct Codec<std::optional<T>> {
    static JResult<std::optional<T>> read(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = Codec<T>::read(v);
        if (!r) return fail(std::move(r).error());
        return std::optional<T>(std::move(*r));
    }
    static void write(Writer& w, const std::optional<T>& o) {
        if (o) Codec<T>::write(w, *o); else w.null();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static JResult<std::vector<T>> read(const Value& v) {
        if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.items.size());
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            auto r = Codec<T>::read(v.items[i]);
            if (!r) return fail(fill_position(std::move(r).error(), resume_pos(v, i)));
            out.push_back(std::move(*r));
        }
        return out;
    }
    static void write(Writer& w, const std::vector<T>& list) {
        w.begin_array();
        for (const auto& item : list) Codec<T>::write(w, item);
        w.end_array();
    }
};

// A JSON object read as a map of name -> T ("a map"); repeated keys: last wins.
template <class T>
struct Codec<std::map<std::string, T>> {
    static JResult<std::map<std::string, T>> read(const Value& v) {
        if (!v.is_object()) return fail(invalid_type(v, "a map"));
        std::map<std::string, T> out;
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            const auto& m = v.members[i];
            auto r = Codec<T>::read(m.value);
            if (!r) return fail(fill_position(std::move(r).error(), resume_pos(v, i)));
            out.insert_or_assign(m.key, std::move(*r));
        }
        return out;
    }
    static void write(Writer& w, const std::map<std::string, T>& map) {
        w.begin_object();
        for (const auto& [k, val] : map) { w.key(k); Codec<T>::write(w, val); }
        w.end_object();
    }
};

// ---- record reading ------------------------------------------------------------

// Reads one record from an object (members in any order, unknown members
// skipped, repeats rejected) or from an array of its field values in
// declaration order. Fields are pulled in declaration order; `finish` returns
// the error that a streaming reader would have met first.
//
//   RecordReader r(v, "struct HttpRequest", {"method", "url", ...});
//   r.required("method", out.method);
//   r.optional("body", out.body);          // absent or null -> none
//   r.defaulted("auth", out.auth);         // absent -> keeps out's value
//   if (auto e = r.finish()) return fail(*e);
class RecordReader {
public:
    // `expected`: "struct X" or "struct variant E::V". `fields`: every field
    // name in declaration order. `allow_array`: accept the array form.
    RecordReader(const Value& v, std::string expected, std::vector<std::string_view> fields,
                 bool allow_array = true);

    // Required member: absent is "missing field `name`".
    template <class T>
    void required(std::string_view name, T& out) {
        pull(name, Mode::Required, [&](const Value& fv) { return assign(Codec<T>::read(fv), out); });
    }
    // Optional member: absent or null gives none. In the array form it must be present.
    template <class T>
    void optional(std::string_view name, std::optional<T>& out) {
        out.reset();
        pull(name, Mode::Optional, [&](const Value& fv) { return assign(Codec<std::optional<T>>::read(fv), out); });
    }
    // Member with a default: absent leaves `out` unchanged (set the default
    // before). null is read by T's codec (so it is refused unless T accepts it).
    template <class T>
    void defaulted(std::string_view name, T& out) {
        pull(name, Mode::Defaulted, [&](const Value& fv) { return assign(Codec<T>::read(fv), out); });
    }
    // Custom reading of a present member; `fn(const Value&) -> std::optional<Error>`.
    template <class F>
    void custom(std::string_view name, bool required_member, F&& fn) {
        pull(name, required_member ? Mode::Required : Mode::Defaulted, std::forward<F>(fn));
    }

    // The member's value if present (for callers needing to look first).
    const Value* peek(std::string_view name) const;
    // Refuse members whose name is not one of `fields` ("unknown field `x`,
    // expected …" after the key), as the time span record does.
    void deny_unknown_fields();
    // The expected text of "invalid length" in the array form; by default
    // "{expected} with N elements".
    void set_length_expected(std::string text) { length_expected_ = std::move(text); }
    bool failed() const { return best_.has_value() || shape_error_.has_value(); }
    std::optional<Error> finish();

private:
    enum class Mode { Required, Optional, Defaulted };
    template <class R, class T>
    static std::optional<Error> assign(R&& r, T& out) {
        if (!r) return std::move(r).error();
        out = std::move(*r);
        return std::nullopt;
    }
    template <class F>
    void pull(std::string_view name, Mode mode, F&& fn) {
        if (shape_error_) return;
        auto slot = locate(name, mode);
        if (!slot.value) return;
        if (auto e = fn(*slot.value)) note(slot.order, fill_position(std::move(*e), slot.resume));
    }
    struct Slot { const Value* value; std::size_t order; Pos resume; };
    Slot locate(std::string_view name, Mode mode);
    void note(std::size_t order, Error e);

    const Value& v_;
    std::string expected_;
    std::vector<std::string_view> fields_;
    bool array_form_ = false;
    std::optional<Error> shape_error_;
    std::optional<std::pair<std::size_t, Error>> best_;  // (document order, error)
    std::size_t pulled_ = 0;
    std::vector<std::size_t> first_member_;  // object form: first member index per field
    std::optional<std::string> length_expected_;
    std::size_t field_index(std::string_view name) const;
};

// ---- tagged unions -----------------------------------------------------------

// Externally tagged enum value: a bare string (unit variant), or an object
// with exactly one key (the variant) and its content. `{"Name": null}` is
// accepted for unit variants by `expect_unit`.
struct VariantRef {
    std::string_view name;
    const Value* content = nullptr;  // null for the bare-string form
    Pos name_end;
};
// `enum_name` is the enumeration name used in messages ("Auth").
JResult<VariantRef> read_external_variant(const Value& v, std::string_view enum_name);
// Check the content of a unit variant: absent or null.
std::optional<Error> expect_unit(const VariantRef& ref);
// A variant with content given as a bare string: "invalid type: unit
// variant, expected {kind}" ("newtype variant", "struct variant", "tuple
// variant"), without a position (the caller's container supplies one).
std::optional<Error> expect_content(const VariantRef& ref, std::string_view kind);
// Write a unit variant ("Name") or begin/end a content variant ({"Name": ...}).
inline void write_unit_variant(Writer& w, std::string_view name) { w.string(name); }

// Internally tagged: an object whose member `tag` names the variant.
// Non-objects: "invalid type: …, expected internally tagged enum {enum_name}";
// absent tag: "missing field `{tag}`".
// A repeated tag is "duplicate field `{tag}`"; a tag that is not a string
// "invalid type: …, expected variant identifier".
JResult<std::string> read_internal_tag(const Value& v, std::string_view tag, std::string_view enum_name);
// The same, as a variant reference: `name` is the tag's text, `content` the
// whole object (read its fields with a RecordReader; the tag member is
// skipped as unknown) and `name_end` the end of the tag's value, where an
// "unknown variant" error belongs. A streaming reader buffers such an object
// before reading its fields, so their errors have no position of their own;
// to report them that way, clear the position (line 0) and let the
// enclosing list or record supply one (see `fill_position`).
JResult<VariantRef> read_internal_variant(const Value& v, std::string_view tag, std::string_view enum_name);

// "data did not match any variant of untagged enum {enum_name}" (no position).
Error untagged_mismatch(std::string_view enum_name, Pos pos = {});

}  // namespace corvane_client::json

// Strict JSON reading and compact writing for the program's own records.
//
// Reading goes text -> flat `Document` (parse_document), read through light
// `Value` handles -> record via `Codec<T>::read`. The parser enforces one value
// per text, a nesting limit of 128, and reports syntax errors in a fixed
// vocabulary with " at line L column C". Typed readers report "invalid type:
// …, expected …", "missing field `x`", "duplicate field `x`", "unknown variant
// `x`, expected …" and so on, with the position of the value where they stopped.
//
// Generic values (display, redaction) use nlohmann::json (sorted keys, last
// key wins); `to_generic` converts.
#pragma once

#include <cstdint>
#include <compare>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

namespace flat {

// One value of a document, 24 bytes. Children of a container are
// contiguous: an array's elements at `first .. first+count-1`, an object's
// members as key/value pairs at `first + 2*i` (the key, a String node whose
// `end` is just after its closing quote) and `first + 2*i + 1`.
struct Node {
    std::uint32_t begin = 0;  // byte offset of the value's first character
    std::uint32_t end = 0;    // byte offset just after its last character
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint32_t count = 0;  // elements of an array, members of an object
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    union Payload {
        std::uint64_t uint;   // PosInt
        std::int64_t sint;    // NegInt
        double real;          // Float
        Span str;             // String: bytes in the document's arena
        std::uint32_t first;  // Array, Object: index of the first child
    } u{};
};
static_assert(sizeof(Node) == 24, "a node stays at 24 bytes");

// What a document owns. Documents read from text find positions through the
// line table; built ones (from generic values, YAML) keep them per node.
struct Storage {
    std::vector<Node> nodes;
    std::string arena;                 // every decoded string, back to back
    std::vector<std::uint32_t> lines;  // byte offset where each line starts
    std::vector<Pos> positions;        // begin, start, end per node
    // The source text of scalars that are not strings, per node, when the
    // builder kept one (YAML's plain scalars)
    std::vector<Node::Span> texts;
    bool text_positions = false;

    Pos at_offset(std::uint32_t offset) const;
    Pos begin_of(std::uint32_t index) const;
    Pos start_of(std::uint32_t index) const;
    Pos end_of(std::uint32_t index) const;
    std::string_view str_of(const Node& n) const { return span(n.u.str); }
    std::string_view span(Node::Span s) const { return {arena.data() + s.offset, s.length}; }
};

}  // namespace flat

class Document;
struct Member;
class Items;
class Members;

// A light handle to one value of a `Document`: pass it by value. It is only
// valid while a Document sharing its storage lives. A default handle is
// "absent" (false); it reads as null with no position.
class Value {
public:
    Value() = default;
    // `nullptr` is the absent handle, as for a pointer.
    Value(std::nullptr_t) {}
    Value(const flat::Storage* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    // A handle into a document about to be destroyed would dangle.
    Value(Document&&) = delete;

    explicit operator bool() const { return doc_ != nullptr; }
    friend bool operator==(const Value& v, std::nullptr_t) { return v.doc_ == nullptr; }
    const Value* operator->() const { return this; }
    const Value& operator*() const { return *this; }

    Kind kind() const { return doc_ ? node().kind : Kind::Null; }
    bool boolean() const { return kind() == Kind::Bool && node().boolean; }
    std::uint64_t uint() const { return kind() == Kind::PosInt ? node().u.uint : 0; }
    std::int64_t sint() const { return kind() == Kind::NegInt ? node().u.sint : 0; }
    double real() const { return kind() == Kind::Float ? node().u.real : 0.0; }
    // The decoded string, a view into the document. Other scalars of a
    // built document may keep their source text here (see DocumentBuilder).
    std::string_view str() const {
        if (!doc_) return {};
        const auto& n = node();
        if (n.kind == Kind::String) return doc_->str_of(n);
        return doc_->texts.empty() ? std::string_view{} : doc_->span(doc_->texts[index_]);
    }
    // Elements of an array (empty for other kinds).
    Items items() const;
    // Members of an object in document order, repeats kept (empty for other kinds).
    Members members() const;

    Pos begin_pos() const { return doc_ ? doc_->begin_of(index_) : Pos{}; }  // just before the first character
    Pos start_pos() const { return doc_ ? doc_->start_of(index_) : Pos{}; }  // just after the first character
    Pos end_pos() const { return doc_ ? doc_->end_of(index_) : Pos{}; }      // just after the last character

    bool is_null() const { return kind() == Kind::Null; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_number() const { return kind() == Kind::PosInt || kind() == Kind::NegInt || kind() == Kind::Float; }
    // First member with this key, or absent.
    Value find(std::string_view key) const;
    // Where an "invalid type" error about this value is reported: before the
    // opening bracket of arrays and objects (the reader only peeked at it),
    // after the value otherwise.
    Pos error_pos() const { return (is_array() || is_object()) ? begin_pos() : end_pos(); }

    // The same value of the same document.
    bool same(const Value& o) const { return doc_ == o.doc_ && index_ == o.index_; }

private:
    friend class Items;
    friend class Members;
    friend class Document;
    const flat::Node& node() const { return doc_->nodes[index_]; }
    const flat::Storage* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

struct Member {
    std::string_view key;  // a view into the document
    Pos key_end;           // just after the closing quote of the key
    Value value;
};

namespace flat {

// A random-access iterator over a container's children, `Step` nodes apart;
// it yields `Range::at(doc, index)` by value.
template <class Range, class T, std::uint32_t Step>
class ChildIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = T;
    using pointer = void;
    ChildIterator() = default;
    ChildIterator(const Storage* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    T operator*() const { return Range::at(doc_, index_); }
    T operator[](difference_type n) const { return *(*this + n); }
    ChildIterator& operator++() { index_ += Step; return *this; }
    ChildIterator operator++(int) { auto t = *this; index_ += Step; return t; }
    ChildIterator& operator--() { index_ -= Step; return *this; }
    ChildIterator operator--(int) { auto t = *this; index_ -= Step; return t; }
    ChildIterator& operator+=(difference_type n) { index_ = static_cast<std::uint32_t>(index_ + Step * n); return *this; }
    ChildIterator& operator-=(difference_type n) { index_ = static_cast<std::uint32_t>(index_ - Step * n); return *this; }
    friend ChildIterator operator+(ChildIterator it, difference_type n) { return it += n; }
    friend ChildIterator operator+(difference_type n, ChildIterator it) { return it += n; }
    friend ChildIterator operator-(ChildIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const ChildIterator& a, const ChildIterator& b) {
        return (static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_)) / Step;
    }
    friend bool operator==(const ChildIterator& a, const ChildIterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const ChildIterator& a, const ChildIterator& b) { return a.index_ <=> b.index_; }

private:
    const Storage* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

// The children of one container.
class Block {
public:
    Block() = default;
    Block(const Storage* doc, std::uint32_t first, std::uint32_t count) : doc_(doc), first_(first), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

protected:
    const Storage* doc_ = nullptr;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace flat

// The elements of an array: random access, iterators yield `Value`.
class Items : public flat::Block {
public:
    using iterator = flat::ChildIterator<Items, Value, 1>;
    using Block::Block;
    Value operator[](std::size_t i) const { return Value(doc_, first_ + static_cast<std::uint32_t>(i)); }
    Value front() const { return (*this)[0]; }
    Value back() const { return (*this)[count_ - 1]; }
    iterator begin() const { return {doc_, first_}; }
    iterator end() const { return {doc_, first_ + count_}; }
    static Value at(const flat::Storage* doc, std::uint32_t index) { return Value(doc, index); }
};

// The members of an object: random access, iterators yield `Member`.
class Members : public flat::Block {
public:
    using iterator = flat::ChildIterator<Members, Member, 2>;
    using Block::Block;
    Member operator[](std::size_t i) const { return at(doc_, first_ + 2 * static_cast<std::uint32_t>(i)); }
    // The key alone, without working out its position.
    std::string_view key(std::size_t i) const {
        return doc_->str_of(doc_->nodes[first_ + 2 * static_cast<std::uint32_t>(i)]);
    }
    Value value(std::size_t i) const { return Value(doc_, first_ + 2 * static_cast<std::uint32_t>(i) + 1); }
    Member front() const { return (*this)[0]; }
    Member back() const { return (*this)[count_ - 1]; }
    iterator begin() const { return {doc_, first_}; }
    iterator end() const { return {doc_, first_ + 2 * count_}; }
    // The member whose key is node `key`.
    static Member at(const flat::Storage* doc, std::uint32_t key) {
        return Member{doc->str_of(doc->nodes[key]), doc->end_of(key), Value(doc, key + 1)};
    }
};

inline Items Value::items() const {
    if (!is_array()) return {};
    const auto& n = node();
    return {doc_, n.u.first, n.count};
}

inline Members Value::members() const {
    if (!is_object()) return {};
    const auto& n = node();
    return {doc_, n.u.first, n.count};
}

// A parsed document: owns the values its handles point at. It is itself the
// handle of its root; copies share the (immutable) storage, and handles stay
// valid while any copy lives, whatever is moved where.
class Document : public Value {
public:
    Document() = default;
    explicit Document(std::shared_ptr<const flat::Storage> storage)
        : Value(storage.get(), 0), storage_(std::move(storage)) {}
    Document(const Document&) = default;
    Document& operator=(const Document&) = default;
    Document(Document&& o) noexcept : Value(static_cast<const Value&>(o)), storage_(std::move(o.storage_)) {
        static_cast<Value&>(o) = Value{};
    }
    Document& operator=(Document&& o) noexcept {
        static_cast<Value&>(*this) = static_cast<const Value&>(o);
        storage_ = std::move(o.storage_);
        static_cast<Value&>(o) = Value{};
        return *this;
    }
    Value root() const { return *this; }
    // Sort every object's members by key (stable), keeping only the last of
    // repeated keys. Handles into this document see the sorted members;
    // copies made before keep theirs.
    void sort_members_last_wins();
    // Give the members of `object` (a value of this document) whose key is
    // `from` the key `to`.
    void rename_keys(const Value& object, std::string_view from, std::string_view to);

private:
    // The storage, made this document's own first if a copy shares it.
    flat::Storage& own();
    std::shared_ptr<const flat::Storage> storage_;
};

// Parse a whole text: one value, only blanks, tabs, CR and LF around it.
JResult<Document> parse_document(std::string_view text);

// Builds a document whose container sizes are known before their children
// are added: make a container, then fill the slots it returns.
class DocumentBuilder {
public:
    // `positions`: keep begin/start/end per value (see `place`).
    explicit DocumentBuilder(bool positions = false);
    std::uint32_t root() const { return 0; }
    void null(std::uint32_t slot) { node(slot).kind = Kind::Null; }
    void boolean(std::uint32_t slot, bool b);
    void uinteger(std::uint32_t slot, std::uint64_t u);
    // Negative values are NegInt, others PosInt.
    void integer(std::uint32_t slot, std::int64_t i);
    void real(std::uint32_t slot, double d);
    void string(std::uint32_t slot, std::string_view s);
    // The slot of the first element; element i is `first + i`.
    std::uint32_t array(std::uint32_t slot, std::size_t count);
    // The slot of the first key; member i has its key (a string) at
    // `first + 2*i` and its value at `first + 2*i + 1`.
    std::uint32_t object(std::uint32_t slot, std::size_t count);
    // Positions of a value (of a key: its `end` is the member's key_end).
    void place(std::uint32_t slot, Pos begin, Pos start, Pos end);
    // The source text of a scalar that is not a string, given by its `str()`.
    void source_text(std::uint32_t slot, std::string_view text);
    // A copy of `v` and everything below it, positions included.
    void copy(std::uint32_t slot, const Value& v);
    Document finish();

private:
    flat::Node& node(std::uint32_t slot) { return storage_->nodes[slot]; }
    std::uint32_t allocate(std::size_t count);
    flat::Node::Span keep(std::string_view s);
    std::shared_ptr<flat::Storage> storage_;
};

// A new document: an array of copies of `count` elements of `array` from
// `from` on, each value keeping its positions, the array those of `array`.
Document array_slice(const Value& array, std::size_t from, std::size_t count);

// Generic conversion (sorted keys, last key wins; integers stay integers).
nlohmann::json to_generic(const Value& v);
Document from_generic(const nlohmann::json& j);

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
template <> struct Codec<nlohmann::json> { static JResult<nlohmann::json> read(const Value& v); static void write(Writer& w, const nlohmann::json& j) { w.generic(j); } };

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
        const auto items = v.items();
        out.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto r = Codec<T>::read(items[i]);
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
        const auto members = v.members();
        for (std::size_t i = 0; i < members.size(); ++i) {
            auto r = Codec<T>::read(members.value(i));
            if (!r) return fail(fill_position(std::move(r).error(), resume_pos(v, i)));
            out.insert_or_assign(std::string(members.key(i)), std::move(*r));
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
    Value peek(std::string_view name) const;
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
        // The resume position is only worked out for an error.
        if (auto e = fn(slot.value)) note(slot.order, fill_position(std::move(*e), resume_pos(v_, slot.order)));
    }
    // `order`: the value's index in the array or object, also where a
    // streaming reader would resume after it.
    struct Slot { Value value; std::size_t order; };
    Slot locate(std::string_view name, Mode mode);
    void note(std::size_t order, Error e);

    Value v_;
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
    Value content;  // absent for the bare-string form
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

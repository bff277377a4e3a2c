/*
 * Turns YAML text into the flat JSON document that the API description readers work on. The
 * parser's events drive `Builder`, which keeps a stack of open containers and hangs a finished
 * node into the one around it; an alias becomes a copy of the node it names. When the tree is
 * complete, `build` lays it out through `json::DocumentBuilder`, keeping positions and the source
 * text of plain scalars. Nodes and nesting are counted against the limits while the events arrive,
 * before the flat document is made. Failures of the parser and of the builder alike end up as a
 * message string in the result.
 */
#include "openapi/yaml_reader.hpp"

#include "common/text.hpp"
#include "openapi/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

namespace corvane_client::openapi {

namespace {

using json::Kind;

// The tree the events build (aliases copy parts of it); it becomes a flat
// document once complete, when every container's size is known.
struct Member;
// `kind` says which of the value fields counts; the others keep their defaults. `Member` is still
// incomplete here, which `std::vector` allows as long as it is complete before the vector is used.
struct YamlValue {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t uint = 0;
    std::int64_t sint = 0;
    double real = 0.0;
    std::string str;  // strings, and the source text of plain scalars
    std::vector<YamlValue> items;
    std::vector<Member> members;
    json::Pos begin, start, end;
    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
};
struct Member {
    std::string key;
    // Where the parser reported the key; the order of the members in the text is later recovered
    // from it.
    json::Pos key_end;
    YamlValue value;
};

constexpr std::string_view kMoreThanOneDocument =
    "deserializing from YAML containing more than one document is not supported";

// A failure of our own while the events are handled.
struct ConversionError {
    // The struct does not derive from `std::exception`, so it needs a handler of its own wherever
    // it is caught.
    std::string message;
};

json::Pos pos_of(const YAML::Mark& mark) {
    // The parser counts lines and columns from 0, positions here count from 1. A mark that is not
    // set gives a default position.
    if (mark.is_null()) return {};
    return json::Pos{static_cast<std::uint32_t>(mark.line + 1), static_cast<std::uint32_t>(mark.column + 1)};
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    // Empty is no match, so a lone "+" or "-" is not taken for an integer.
    if (s.empty()) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return text::is_hex_digit(c); }

void set_unsigned(YamlValue& v, std::uint64_t u) {
    v.kind = Kind::PosInt;
    v.uint = u;
}

void set_float(YamlValue& v, double d) {
    v.kind = Kind::Float;
    v.real = d;
}

double parse_float(std::string_view s) {
    bool negative = false;
    // `from_chars` takes no leading "+", so the sign is cut off here and put back at the end.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc::result_out_of_range) {
        // too large gives infinity, too small zero
        auto e = s.find_first_of("eE");
        // `from_chars` leaves `d` alone in this case, so the sign of the exponent decides: "1e400"
        // gives infinity, "1e-400" gives 0 and "-1e400" minus infinity.
        bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -d : d;
}

// Resolve a plain scalar by the YAML 1.2 core schema. Null is handled by
// the parser's own event.
void resolve_plain(YamlValue& v, const std::string& text) {
    // A string is the fallback when nothing below matches. `str` stays set when a branch changes
    // the kind, and `build` hands it on as the source text.
    v.kind = Kind::String;
    v.str = text;
    if (text == "true" || text == "True" || text == "TRUE") {
        v.kind = Kind::Bool;
        v.boolean = true;
        return;
    }
    if (text == "false" || text == "False" || text == "FALSE") {
        v.kind = Kind::Bool;
        v.boolean = false;
        return;
    }
    std::string_view s = text;
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return set_float(v, std::numeric_limits<double>::quiet_NaN());
    {
        std::string_view unsigned_part = s;
        bool negative = false;
        if (!unsigned_part.empty() && (unsigned_part[0] == '+' || unsigned_part[0] == '-')) {
            negative = unsigned_part[0] == '-';
            unsigned_part.remove_prefix(1);
        }
        if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF")
            return set_float(v, negative ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity());
        if (all_of(unsigned_part, is_dec)) {
            std::uint64_t u = 0;
            auto [ptr, ec] = std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), u);
            // The full unsigned range stays exact: "18446744073709551615" is a PosInt, while one
            // more overflows and becomes a Float below.
            if (ec == std::errc{}) {
                // "-0" counts as the unsigned 0.
                if (!negative || u == 0) return set_unsigned(v, u);
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    v.kind = Kind::NegInt;
                    // The smallest value has no positive counterpart in `int64_t`, so it is set
                    // directly rather than negated. "-9223372036854775808" is a NegInt,
                    // "-9223372036854775809" becomes a Float.
                    v.sint = u == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(u);
                    return;
                }
            }
            return set_float(v, parse_float(s));
        }
    }
    // "0o17" is 15 and "0x1F" is 31. Digits that do not fit the base, or a value beyond 64 bits,
    // leave the scalar a string.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        std::string_view digits = s.substr(2);
        int base = s[1] == 'o' ? 8 : 16;
        if (all_of(digits, base == 8 ? is_oct : is_hex)) {
            std::uint64_t u = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
            if (ec == std::errc{}) return set_unsigned(v, u);
        }
        return;
    }
    if (is_decimal_number_text(s)) return set_float(v, parse_float(s));
}

std::size_t count_nodes(const YamlValue& v) {
    // Keys are not counted: {a: 1, b: [2, 3]} has 5 nodes, the map, the 1, the list and its two
    // numbers.
    std::size_t n = 1;
    for (const auto& item : v.items) n += count_nodes(item);
    for (const auto& m : v.members) n += count_nodes(m.value);
    return n;
}

// Builds the tree from the inside out: `open` pushes a container, `add` gives it its children, and
// `close` adds it to its own parent. In a map, key and value arrive as separate events, and
// `expecting_key` tells which one is due. A `ConversionError` thrown from an event ends the
// parsing.
class Builder : public YAML::EventHandler {
public:
    explicit Builder(const YamlLimits& limits) : limits_(limits) {}

    // Set once the outermost node is complete.
    std::optional<YamlValue> result;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        last_mark_ = mark;
        // Member names are texts, so a null key becomes the name "null".
        if (expecting_key()) return key("null", mark);
        YamlValue v;
        place(mark, v);
        add(std::move(v), anchor);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        last_mark_ = mark;
        auto it = anchors_.find(anchor);
        // A node is remembered only once it is complete, so an alias inside the very node it names
        // ends here, and the tree cannot contain itself.
        if (it == anchors_.end()) throw ConversionError{fmt::format("unknown alias at line {} column {}", mark.line + 1, mark.column + 1)};
        if (expecting_key()) {
            if (it->second.value.is_string()) return key(it->second.value.str, mark);
            throw non_scalar_key(mark);
        }
        // Charged before the copy is made, so an alias that would pass the limit is refused
        // without building it. `add` is then told not to count the node again.
        spend(it->second.nodes, mark);
        add(YamlValue(it->second.value), YAML::NullAnchor, false);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& text) override {
        last_mark_ = mark;
        // Keys stay the text they were written as, without resolving: `200:` gives "200" and
        // `true:` gives "true".
        if (expecting_key()) {
            key(text, mark);
            if (anchor != YAML::NullAnchor) {
                YamlValue k;
                k.kind = Kind::String;
                k.str = text;
                remember(anchor, k);
            }
            return;
        }
        YamlValue v;
        place(mark, v);
        // The parser gives the tag "?" to a plain scalar without a tag and "!" to a quoted one, so
        // `1.0` is resolved while `"1.0"` reaches the last branch and stays a string.
        if (tag == "?") {
            resolve_plain(v, text);
        } else if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
                   tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:null") {
            resolve_plain(v, text);
            if (tag == "tag:yaml.org,2002:null" && (text.empty() || text == "~" || text == "null" ||
                                                    text == "Null" || text == "NULL")) {
                // Starting over drops the text as well, so the null carries no source text.
                v = YamlValue{};
                place(mark, v);
            }
        } else {
            v.kind = Kind::String;
            v.str = text;
        }
        add(std::move(v), anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, Kind::Array, anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, Kind::Object, anchor);
    }
    void OnMapEnd() override { close(); }

private:
    // A container whose end has not come yet, with the anchor to remember it under.
    struct Frame {
        YamlValue value;
        YAML::anchor_t anchor = YAML::NullAnchor;
        // In a map, a key has been read and its value is still due. `key` sets this and `add`
        // clears it.
        bool have_key = false;
        std::string key;
        json::Pos key_pos;
    };
    struct Anchored {
        YamlValue value;
        // Counted once when the anchor is remembered, so charging an alias needs no walk through
        // the copy.
        std::size_t nodes = 1;
    };

    bool expecting_key() const {
        // False at the top level and in arrays, where whatever comes next is a value.
        return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().have_key;
    }

    static ConversionError non_scalar_key(const YAML::Mark& mark) {
        return ConversionError{fmt::format("a mapping key that is not a scalar at line {} column {} is not supported",
                                           mark.line + 1, mark.column + 1)};
    }

    void key(std::string text, const YAML::Mark& mark) {
        auto& frame = stack_.back();
        frame.key = std::move(text);
        frame.key_pos = pos_of(mark);
        frame.have_key = true;
    }

    static void place(const YAML::Mark& mark, YamlValue& v) {
        v.begin = v.start = v.end = pos_of(mark);
    }

    void spend(std::size_t nodes, const YAML::Mark& mark) {
        used_ += nodes;
        // Reaching the limit exactly is still allowed.
        if (used_ > limits_.max_nodes)
            throw ConversionError{fmt::format(
                "the document expands to more than {} nodes (aliases included) at line {} column {}",
                limits_.max_nodes, mark.line + 1, mark.column + 1)};
    }

    void remember(YAML::anchor_t anchor, const YamlValue& v) {
        // An anchored list of three scalars costs 4 nodes while it is read, 4 more for this copy
        // and another 4 for each alias to it.
        Anchored a{v, count_nodes(v)};
        // keeping the copy costs as much as the alias that will use it
        spend(a.nodes, last_mark_);
        anchors_[anchor] = std::move(a);
    }

    void open(const YAML::Mark& mark, Kind kind, YAML::anchor_t anchor) {
        if (expecting_key()) throw non_scalar_key(mark);
        // The stack holds the containers still open, so with a limit of 2 a third one inside the
        // other two is refused.
        if (static_cast<int>(stack_.size()) >= limits_.max_depth)
            throw ConversionError{fmt::format("the document is nested deeper than {} levels at line {} column {}",
                                              limits_.max_depth, mark.line + 1, mark.column + 1)};
        last_mark_ = mark;
        // The container is charged here, ahead of its children, which is why `close` adds it
        // without counting.
        spend(1, mark);
        Frame frame;
        frame.value.kind = kind;
        place(mark, frame.value);
        frame.anchor = anchor;
        stack_.push_back(std::move(frame));
    }

    void close() {
        // Taken off the stack before it is added, since `add` takes the top of the stack for the
        // parent.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        add(std::move(frame.value), frame.anchor, false);
    }

    void add(YamlValue v, YAML::anchor_t anchor, bool count = true) {
        if (count) spend(1, last_mark_);
        // Has to come before the moves below, while `v` still holds its value.
        if (anchor != YAML::NullAnchor) remember(anchor, v);
        if (stack_.empty()) {
            result = std::move(v);
            return;
        }
        auto& parent = stack_.back();
        if (parent.value.is_array()) {
            parent.value.items.push_back(std::move(v));
        } else {
            // Repeated keys are kept side by side in text order; settling on one of them is left
            // to `normalize`.
            parent.value.members.push_back(Member{std::move(parent.key), parent.key_pos, std::move(v)});
            // A moved-from string has no certain content, so it is cleared. Resetting `have_key`
            // makes the next event a key again.
            parent.key.clear();
            parent.have_key = false;
        }
    }

    // Held by reference, so the limits have to outlive the builder.
    const YamlLimits& limits_;
    std::vector<Frame> stack_;
    std::map<YAML::anchor_t, Anchored> anchors_;
    std::size_t used_ = 0;
    // End events carry no mark, so a limit passed while a container closes is reported at the last
    // node seen.
    YAML::Mark last_mark_;
};

// Fills `slot` and everything below it; each container's block is made
// before its children are filled.
void build(json::DocumentBuilder& b, std::uint32_t slot, const YamlValue& v) {
    switch (v.kind) {
        case Kind::Null: b.null(slot); break;
        case Kind::Bool: b.boolean(slot, v.boolean); break;
        case Kind::PosInt: b.uinteger(slot, v.uint); break;
        case Kind::NegInt: b.integer(slot, v.sint); break;
        case Kind::Float: b.real(slot, v.real); break;
        case Kind::String: b.string(slot, v.str); break;
        case Kind::Array: {
            // The elements take consecutive slots from `first`, and each one makes blocks of its
            // own for what lies below it.
            const std::uint32_t first = b.array(slot, v.items.size());
            for (std::size_t i = 0; i < v.items.size(); ++i)
                build(b, first + static_cast<std::uint32_t>(i), v.items[i]);
            break;
        }
        case Kind::Object: {
            const std::uint32_t first = b.object(slot, v.members.size());
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                // Key and value slots alternate: with `first` at 10, member 3 has its key in slot
                // 16 and its value in 17.
                const auto key = first + 2 * static_cast<std::uint32_t>(i);
                const auto& m = v.members[i];
                b.string(key, m.key);
                b.place(key, {}, {}, m.key_end);
                build(b, key + 1, m.value);
            }
            break;
        }
    }
    // This lets `read_text` give `version: 1.0` back as "1.0" although the value is a Float.
    if (v.kind != Kind::String && !v.str.empty()) b.source_text(slot, v.str);
    b.place(slot, v.begin, v.start, v.end);
}

// Refuses a second document as soon as it starts.
class SecondDocument : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override { throw ConversionError{std::string(kMoreThanOneDocument)}; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

}  // namespace

Result<json::Document, std::string> parse_yaml_document(std::string_view text, const YamlLimits& limits) {
    try {
        std::istringstream in{std::string(text)};
        YAML::Parser parser(in);
        Builder builder(limits);
        // The parser returns false when the input has no document, as with an empty text.
        if (!parser.HandleNextDocument(builder) || !builder.result)
            return unexpected(std::string("the text holds no YAML document"));
        SecondDocument second;
        // The same parser goes on where the first document ended. At the end of the text it
        // returns false; otherwise the handler usually throws before this test is reached.
        if (parser.HandleNextDocument(second)) return unexpected(std::string(kMoreThanOneDocument));
        json::DocumentBuilder doc(true);
        build(doc, doc.root(), *builder.result);
        return doc.finish();
    } catch (const ConversionError& e) {
        return unexpected(e.message);
    } catch (const YAML::Exception& e) {
        // `what()` would already hold the position in the library's own form, so the bare `msg` is
        // used and the position added, counted from 1. This handler has to stand before the one
        // for `std::exception`, which is a base of `YAML::Exception`.
        if (e.mark.is_null()) return unexpected(e.msg);
        return unexpected(fmt::format("{} at line {} column {}", e.msg, e.mark.line + 1, e.mark.column + 1));
    } catch (const std::exception& e) {
        return unexpected(std::string(e.what()));
    }
}

}  // namespace corvane_client::openapi

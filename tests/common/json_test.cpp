/*
 * Checks the strict JSON reader, the typed reads on top of it and the writer, mostly by comparing
 * exact texts. The codecs for Point, One, Shape and Step supply one record or variant form each,
 * and from_text parses a text and reads it through them. reader_error stops after parsing while
 * read_error goes on to the typed read; both reduce the outcome to "<ok>" or the message with its
 * position, which lets tables of cases drive the tests. Wording and columns are part of what is
 * checked, so a change to either shows up here.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "common/json.hpp"

namespace json = corvane_client::json;
using json::Kind;
using json::Value;

namespace {

// A small record with one field of each reading mode.
struct Point {
    // Its type gives the "expected u16" wording and the upper bound of 65535.
    std::uint16_t x = 0;
    std::string name;
    // A null member reads as nullopt, and nullopt is written as null.
    std::optional<std::string> note;
    // Stays false when the member is left out; an explicit null is refused.
    bool flag = false;
    bool operator==(const Point&) const = default;
};

// Has a single field so that the length message can be checked in the singular, "with 1 element".
struct One {
    std::string only;
};

// An externally tagged enumeration: unit, struct and newtype variants.
struct Shape {
    // Empty is the default, so a unit variant can be returned as a freshly made Shape.
    enum class K { Empty, Circle, Named } kind = K::Empty;
    // Set only for Circle.
    std::uint32_t r = 0;
    // Set only for Named.
    std::string name;
};

// An internally tagged enumeration, tag "action".
struct Step {
    // Holds the tag itself, "Touch" or "Stop", so one struct serves both variants.
    std::string action;
    std::string target;
};

}  // namespace

// Stands outside the unnamed namespace, because a specialisation must be declared in a namespace
// that encloses the primary template.
template <>
struct json::Codec<Point> {
    // Reads both the object form and the array form. The name list and the calls below keep the
    // same order, since an array such as [1,"a",null,true] is matched by position.
    static JResult<Point> read(const Value& v) {
        Point out;
        RecordReader r(v, "struct Point", {"x", "name", "note", "flag"});
        // A failure here isn't returned at once; the reader holds it until finish.
        r.required("x", out.x);
        r.required("name", out.name);
        r.optional("note", out.note);
        r.defaulted("flag", out.flag);
        // Yields the failure that comes first in the document, whatever the order of the calls
        // above: {"name":5,"x":"bad"} reports name although x is asked for first. The contents of
        // out count only when there is no error.
        if (auto e = r.finish()) return fail(*e);
        return out;
    }
    // Writes every member, with an empty note as null, so the output has a fixed shape that read
    // accepts again.
    static void write(Writer& w, const Point& p) {
        w.begin_object();
        w.key("x");
        json::write(w, p.x);
        w.key("name");
        json::write(w, p.name);
        w.key("note");
        json::write(w, p.note);
        w.key("flag");
        json::write(w, p.flag);
        w.end_object();
    }
};

template <>
struct json::Codec<One> {
    static JResult<One> read(const Value& v) {
        One out;
        RecordReader r(v, "struct One", {"only"});
        r.required("only", out.only);
        if (auto e = r.finish()) return fail(*e);
        return out;
    }
};

// The variant's name comes either as a bare string or as the key of an object with one member,
// whose value is then the content.
template <>
struct json::Codec<Shape> {
    static JResult<Shape> read(const Value& v) {
        auto ref = read_external_variant(v, "Shape");
        if (!ref) return fail(std::move(ref).error());
        Shape out;
        if (ref->name == "Empty") {
            // Lets "Empty" and {"Empty":null} pass and refuses {"Empty":{}} or {"Empty":1}.
            if (auto e = expect_unit(*ref)) return fail(*e);
            return out;
        }
        if (ref->name == "Circle") {
            // Has to come before the content is dereferenced: a bare "Circle" carries none, and
            // this turns it into an error.
            if (auto e = expect_content(*ref, "struct variant")) return fail(*e);
            out.kind = Shape::K::Circle;
            // The label goes into the messages, as in "expected struct variant Shape::Circle with
            // 1 element".
            RecordReader r(*ref->content, "struct variant Shape::Circle", {"r"});
            r.required("r", out.r);
            if (auto e = r.finish()) return fail(*e);
            return out;
        }
        if (ref->name == "Named") {
            if (auto e = expect_content(*ref, "newtype variant")) return fail(*e);
            out.kind = Shape::K::Named;
            // A newtype variant wraps one value, so the content is read directly as a string and
            // not as a record.
            auto s = json::read<std::string>(*ref->content);
            if (!s) return fail(std::move(s).error());
            out.name = *s;
            return out;
        }
        // The names appear in the message in this order; name_end gives the position just after
        // the name that was read.
        return fail(unknown_variant(ref->name, {"Empty", "Circle", "Named"}, ref->name_end));
    }
};

// The tag sits among the variant's own fields, so it may come before or after target.
template <>
struct json::Codec<Step> {
    static JResult<Step> read(const Value& v) {
        auto ref = read_internal_variant(v, "action", "Step");
        if (!ref) return fail(std::move(ref).error());
        // Checked before the fields are read, so {"action":"Run"} is reported as an unknown
        // variant and not as a missing target.
        if (ref->name != "Touch" && ref->name != "Stop")
            return fail(unknown_variant(ref->name, {"Touch", "Stop"}, ref->name_end));
        Step out;
        out.action = std::string(ref->name);
        // The label is built from the tag, so both variants share this one reader.
        RecordReader r(*ref->content, "struct variant Step::" + out.action, {"target"});
        r.required("target", out.target);
        if (auto e = r.finish()) return fail(*e);
        return out;
    }
};

namespace {

std::string reader_error(std::string_view text) {
    auto r = json::parse_document(text);
    if (r) return "<ok>";
    return r.error().to_string();
}

// T selects the codec. A syntax error and a typed read error come back in the same form, so a
// table may mix them.
template <class T>
std::string read_error(std::string_view text) {
    auto r = json::from_text<T>(text);
    if (r) return "<ok>";
    return r.error().to_string();
}

struct Case {
    std::string text;
    std::string expected;
};

TEST(JsonParse, SyntaxErrorsUseTheFixedVocabularyAndPositions) {
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n\n  ", "EOF while parsing a value at line 3 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"trUe", "expected ident at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,\n  x]", "expected value at line 2 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-123456789e301]", "number out of range at line 1 column 15"},
        {std::string("[\"a\x01\"]"), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        {"{} \f", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(reader_error(c.text), c.expected) << "text: " << c.text;
}

TEST(JsonParse, ReadsValuesWithKindsAndPositions) {
    // The leading space puts the brace at column 2: begin_pos is the place before it, column 1,
    // and start_pos the place after it, column 2. On the second line the closing brace of the root
    // is the ninth byte.
    auto r = json::parse_document(" {\"a\": [1, 2.5, -3, true, null, \"x\\u00e9\\ud83d\\ude00\\/\"],\n \"b\": {}} \r\n\t");
    ASSERT_TRUE(r) << r.error().to_string();
    const Value& v = *r;
    ASSERT_EQ(v.kind(), Kind::Object);
    EXPECT_EQ(v.begin_pos().column, 1u);
    EXPECT_EQ(v.start_pos().column, 2u);
    EXPECT_EQ(v.end_pos().line, 2u);
    EXPECT_EQ(v.end_pos().column, 9u);
    Value a = v.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items().size(), 6u);
    EXPECT_EQ(a->items()[0].kind(), Kind::PosInt);
    EXPECT_EQ(a->items()[1].kind(), Kind::Float);
    EXPECT_EQ(a->items()[1].real(), 2.5);
    EXPECT_EQ(a->items()[2].kind(), Kind::NegInt);
    EXPECT_EQ(a->items()[2].sint(), -3);
    EXPECT_TRUE(a->items()[3].boolean());
    EXPECT_TRUE(a->items()[4].is_null());
    // The pair D83D DE00 joins into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // which takes four bytes in UTF-8. The escaped slash becomes a plain one.
    EXPECT_EQ(a->items()[5].str(), "x\xc3\xa9\xf0\x9f\x98\x80/");
    EXPECT_EQ(v.members()[0].key_end.column, 5u);
    EXPECT_EQ(v.members()[1].key_end.line, 2u);
    EXPECT_EQ(v.members()[1].key_end.column, 4u);
}

TEST(JsonParse, NumbersPickTheirKindByRange) {
    struct N {
        const char* text;
        Kind kind;
    };
    // Each limit is paired with its neighbour: 2^64 - 1 is still PosInt and 2^64 becomes Float,
    // -2^63 is still NegInt and one less becomes Float. "-0" is a Float because an integer can't
    // keep the sign, and "1e-400" underflows without an error.
    for (const N& n : {N{"18446744073709551615", Kind::PosInt}, N{"18446744073709551616", Kind::Float},
                       N{"-9223372036854775808", Kind::NegInt}, N{"-9223372036854775809", Kind::Float},
                       N{"-0", Kind::Float}, N{"0", Kind::PosInt}, N{"1E2", Kind::Float}, N{"1e-400", Kind::Float}}) {
        auto r = json::parse_document(n.text);
        ASSERT_TRUE(r) << n.text;
        EXPECT_EQ(r->kind(), n.kind) << n.text;
    }
    EXPECT_EQ(json::parse_document("18446744073709551615")->uint(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json::parse_document("-9223372036854775808")->sint(), std::numeric_limits<std::int64_t>::min());
    // 2^64 is a power of two and so exact as a double, which makes the equality check sound.
    EXPECT_EQ(json::parse_document("18446744073709551616")->real(), 18446744073709551616.0);
    // -0.0 compares equal to 0.0, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(json::parse_document("-0")->real()));
    EXPECT_EQ(json::parse_document("-1e-400")->real(), 0.0);
    EXPECT_EQ(json::parse_document("0.1")->real(), 0.1);
}

TEST(JsonParse, NestingLimitIs128Levels) {
    std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(json::parse_document(ok));
    std::string mixed;
    // Each round opens an object and an array, so 64 rounds give exactly 128 levels; both kinds
    // count against one limit. The number inside adds no level.
    for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
    mixed += "1";
    for (int i = 0; i < 64; ++i) mixed += "]}";
    EXPECT_TRUE(json::parse_document(mixed));
    std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(reader_error(deep), "recursion limit exceeded at line 1 column 129");
    // None of these brackets is ever closed, yet the error is the depth limit at the 129th, not
    // the end of input. The reader stops there, so its depth doesn't grow with the input.
    EXPECT_EQ(reader_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonRead, SemanticVocabulary) {
    // A scalar is reported at its end and a container at its beginning: 70000 gives column 5,
    // "[1]" column 0 and "  {}" column 2. A whole number outside the range is an "invalid value",
    // while a float is an "invalid type" even when it is whole, as with 2.0.
    const std::vector<std::pair<std::string, std::string>> u16_cases = {
        {"70000", "invalid value: integer `70000`, expected u16 at line 1 column 5"},
        {"-3", "invalid value: integer `-3`, expected u16 at line 1 column 2"},
        {"1.5", "invalid type: floating point `1.5`, expected u16 at line 1 column 3"},
        {"2.0", "invalid type: floating point `2.0`, expected u16 at line 1 column 3"},
        {"-0", "invalid type: floating point `-0.0`, expected u16 at line 1 column 2"},
        {"1e20", "invalid type: floating point `1e20`, expected u16 at line 1 column 4"},
        {"\"x\\ny\\\"\"", "invalid type: string \"x\\ny\\\"\", expected u16 at line 1 column 8"},
        {"null", "invalid type: null, expected u16 at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected u16 at line 1 column 4"},
        {"[1]", "invalid type: sequence, expected u16 at line 1 column 0"},
        {"  {}", "invalid type: map, expected u16 at line 1 column 2"},
        {"65535", "<ok>"},
    };
    for (const auto& [text, expected] : u16_cases) EXPECT_EQ(read_error<std::uint16_t>(text), expected) << text;

    EXPECT_EQ(read_error<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
    // One above the u64 range is already parsed as a Float, so this is a type error and not a
    // range error. Messages write the exponent without a plus sign, unlike the writer, which gives
    // e+19.
    EXPECT_EQ(read_error<std::uint64_t>("18446744073709551616"),
              "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
    EXPECT_EQ(read_error<std::int32_t>("3000000000"), "invalid value: integer `3000000000`, expected i32 at line 1 column 10");
    EXPECT_EQ(read_error<std::int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
    // 2^63 still fits the reader's unsigned kind, so here it is the value that is refused and not
    // the type.
    EXPECT_EQ(read_error<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(*json::from_text<std::int32_t>("-2147483648"), std::numeric_limits<std::int32_t>::min());
    // A double takes integers as well as floats.
    EXPECT_EQ(*json::from_text<double>("-7"), -7.0);
    EXPECT_EQ(read_error<double>("true"), "invalid type: boolean `true`, expected f64 at line 1 column 4");
    EXPECT_EQ(read_error<bool>("\"yes\""), "invalid type: string \"yes\", expected a boolean at line 1 column 5");
    EXPECT_EQ(read_error<std::string>("5"), "invalid type: integer `5`, expected a string at line 1 column 1");
    EXPECT_EQ(read_error<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
    EXPECT_EQ(read_error<std::vector<std::uint16_t>>("[1, \"x\"]"),
              "invalid type: string \"x\", expected u16 at line 1 column 7");
    using U16Map = std::map<std::string, std::uint16_t>;
    EXPECT_EQ(read_error<U16Map>("[]"), "invalid type: sequence, expected a map at line 1 column 0");
    // In a map the last of the repeated keys wins, whereas a record refuses a field that comes
    // twice.
    auto map = json::from_text<U16Map>("{\"a\":1,\"a\":2}");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("a"), 2);
}

TEST(JsonRead, StringPairIsATupleOfSizeTwo) {
    EXPECT_EQ(read_error<json::StringPair>("[\"a\"]"), "invalid length 1, expected a tuple of size 2 at line 1 column 5");
    EXPECT_EQ(read_error<json::StringPair>("[]"), "invalid length 0, expected a tuple of size 2 at line 1 column 2");
    // Items beyond the second are "trailing characters", reported at the first byte of the extra
    // item, here the quote at column 10. Too few items are reported at the closing bracket.
    EXPECT_EQ(read_error<json::StringPair>("[\"a\",\"b\",\"c\"]"), "trailing characters at line 1 column 10");
    EXPECT_EQ(read_error<json::StringPair>("\"a\""), "invalid type: string \"a\", expected a tuple of size 2 at line 1 column 3");
    EXPECT_EQ(read_error<json::StringPair>("{\"a\":\"b\"}"), "invalid type: map, expected a tuple of size 2 at line 1 column 0");
    EXPECT_EQ(read_error<json::StringPair>("[\"a\",1]"), "invalid type: integer `1`, expected a string at line 1 column 6");
    auto pair = json::from_text<json::StringPair>("[\"Accept\", \"*/*\"]");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, "Accept");
    EXPECT_EQ(pair->second, "*/*");
    EXPECT_EQ(json::to_text(*pair), "[\"Accept\",\"*/*\"]");
}

TEST(JsonRecord, ObjectForm) {
    // A missing field is reported at the closing brace, since only there is it certain to be
    // absent. A duplicate is reported at the end of its second key, before its value is looked at:
    // in {"x":1,"name":"a","x":2} that is column 21. A bad value is met earlier than the closing
    // brace, so {"name":5} complains about name and not about the missing x.
    const std::vector<Case> cases = {
        {"{\"name\":\"a\"}", "missing field `x` at line 1 column 12"},
        {"{}", "missing field `x` at line 1 column 2"},
        {"{\"x\":1}", "missing field `name` at line 1 column 7"},
        {"{\"x\":1,\"name\":\"a\",\"x\":2}", "duplicate field `x` at line 1 column 21"},
        {"{\"name\":\"a\",\"x\":1,\"x\":\"bad\"}", "duplicate field `x` at line 1 column 21"},
        // the first failure in document order wins
        {"{\"x\":\"bad\",\"name\":\"a\",\"x\":1}", "invalid type: string \"bad\", expected u16 at line 1 column 10"},
        {"{\"name\":5,\"x\":\"bad\"}", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {"{\"name\":5}", "invalid type: integer `5`, expected a string at line 1 column 9"},
        // null only where the field is optional
        {"{\"x\":1,\"name\":\"a\",\"flag\":null}", "invalid type: null, expected a boolean at line 1 column 29"},
        {"{\"x\":null,\"name\":\"a\"}", "invalid type: null, expected u16 at line 1 column 9"},
        {"5", "invalid type: integer `5`, expected struct Point at line 1 column 1"},
        {"\"p\"", "invalid type: string \"p\", expected struct Point at line 1 column 3"},
        {"null", "invalid type: null, expected struct Point at line 1 column 4"},
        {"{\"x\":1,\"name\":\"a\"} {}", "trailing characters at line 1 column 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Point>(c.text), c.expected) << c.text;

    auto p = json::from_text<Point>("{\"zz\":[{\"deep\":1e999999999e}],\"name\":\"a\",\"zz\":2,\"x\":7}");
    EXPECT_FALSE(p);  // unknown members still have to be valid JSON
    // An unknown member is skipped, even when its key comes twice, and white space after the value
    // is accepted.
    p = json::from_text<Point>("{\"zz\":[{\"deep\":1}],\"name\":\"a\",\"zz\":2,\"x\":7,\"note\":null}\n  ");
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(*p, (Point{7, "a", std::nullopt, false}));
    p = json::from_text<Point>("{\"flag\":true,\"note\":\"n\",\"name\":\"b\",\"x\":65535}");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Point{65535, "b", "n", true}));
}

TEST(JsonRecord, ArrayForm) {
    // The array must reach as far as note, so [1,"a"] is too short, while the defaulted flag may
    // be left off the end. A wrong type comes before a wrong length: [1,2] complains about the 2.
    // A fifth item is refused at its first byte, column 18, whatever follows it.
    const std::vector<Case> cases = {
        {"[1,\"a\"]", "invalid length 2, expected struct Point with 4 elements at line 1 column 7"},
        {"[]", "invalid length 0, expected struct Point with 4 elements at line 1 column 2"},
        {"[1,\"a\",null,true,5]", "trailing characters at line 1 column 18"},
        {"[1,\"a\",null,true,5,6]", "trailing characters at line 1 column 18"},
        {"[1,2]", "invalid type: integer `2`, expected a string at line 1 column 4"},
        {"[1,2,null,true,5]", "invalid type: integer `2`, expected a string at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Point>(c.text), c.expected) << c.text;
    // The noun agrees with the count: "1 element" here, "4 elements" for Point.
    EXPECT_EQ(read_error<One>("[]"), "invalid length 0, expected struct One with 1 element at line 1 column 2");

    auto p = json::from_text<Point>("[1, \"a\", null]");
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(*p, (Point{1, "a", std::nullopt, false}));
    p = json::from_text<Point>("[2,\"b\",\"n\",true]");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Point{2, "b", "n", true}));
}

TEST(JsonRecord, WritesInDeclarationOrderAndReadsBack) {
    // The tab and the quote have to be escaped on the way out and restored on the way back.
    Point p{3, "tab\tquote\"", std::nullopt, true};
    std::string text = json::to_text(p);
    EXPECT_EQ(text, "{\"x\":3,\"name\":\"tab\\tquote\\\"\",\"note\":null,\"flag\":true}");
    auto back = json::from_text<Point>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    // The second argument is the number of spaces for each level.
    EXPECT_EQ(json::to_text(p, 2),
              "{\n  \"x\": 3,\n  \"name\": \"tab\\tquote\\\"\",\n  \"note\": null,\n  \"flag\": true\n}");
}

TEST(JsonRecord, StrictRecordRefusesUnknownMembers) {
    // Uses RecordReader directly, without a codec. The text must be valid JSON, because the parse
    // result is dereferenced unchecked.
    auto read = [](std::string_view text) -> std::string {
        auto v = json::parse_document(text);
        std::uint64_t secs = 0;
        std::uint32_t nanos = 0;
        json::RecordReader r(*v, "struct Duration", {"secs", "nanos"});
        r.deny_unknown_fields();
        // Replaces the usual length wording, so the message for [1] ends in "struct Duration"
        // without "with 2 elements".
        r.set_length_expected("struct Duration");
        r.required("secs", secs);
        r.required("nanos", nanos);
        auto e = r.finish();
        return e ? e->to_string() : "<ok>";
    };
    EXPECT_EQ(read("{\"secs\":1,\"nanos\":2}"), "<ok>");
    // The unknown key ends at column 14, ahead of the bad nanos value, so it wins. In the next
    // check the bad secs value stands first and wins over ms.
    EXPECT_EQ(read("{\"secs\":1,\"ms\":2,\"nanos\":\"x\"}"),
              "unknown field `ms`, expected `secs` or `nanos` at line 1 column 14");
    EXPECT_EQ(read("{\"secs\":\"x\",\"ms\":2}"), "invalid type: string \"x\", expected u64 at line 1 column 11");
    EXPECT_EQ(read("[1]"), "invalid length 1, expected struct Duration at line 1 column 3");
}

TEST(JsonVariant, ExternallyTagged) {
    // An object must hold exactly one member. With a second one the error stands where the first
    // value ends, at column 13 for {"Empty":null,"Named":"x"}. The content of Circle may be an
    // object or an array, as for any record. A bare "Circle" or "Named" gives an error without a
    // position when it is the whole text.
    const std::vector<Case> cases = {
        {"\"Empty\"", "<ok>"},
        {"{\"Empty\":null}", "<ok>"},
        {"{\"Circle\":{\"r\":2}}", "<ok>"},
        {"{\"Circle\":[2]}", "<ok>"},
        {"{\"Named\":\"n\"}", "<ok>"},
        {"{\"Empty\":{}}", "invalid type: map, expected unit at line 1 column 9"},
        {"{\"Empty\":1}", "invalid type: integer `1`, expected unit at line 1 column 10"},
        {"\"Nope\"", "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Named` at line 1 column 6"},
        {"{\"Nope\":null}", "unknown variant `Nope`, expected one of `Empty`, `Circle`, `Named` at line 1 column 7"},
        {"{}", "expected value at line 1 column 2"},
        {"[]", "expected value at line 1 column 1"},
        {"12", "expected value at line 1 column 1"},
        {"{\"Empty\":null,\"Named\":\"x\"}", "expected value at line 1 column 13"},
        {"\"Circle\"", "invalid type: unit variant, expected struct variant"},
        {"\"Named\"", "invalid type: unit variant, expected newtype variant"},
        {"{\"Circle\":[]}", "invalid length 0, expected struct variant Shape::Circle with 1 element at line 1 column 12"},
        {"{\"Circle\":[1, 2]}", "trailing characters at line 1 column 15"},
        {"{\"Circle\":{}}", "missing field `r` at line 1 column 12"},
        {"{\"Circle\":\"r\"}", "invalid type: string \"r\", expected struct variant Shape::Circle at line 1 column 13"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Shape>(c.text), c.expected) << c.text;
    auto s = json::from_text<Shape>("{\"Circle\":{\"r\":2}}");
    EXPECT_EQ(s->kind, Shape::K::Circle);
    EXPECT_EQ(s->r, 2u);
    // a position-less error inside a list takes the position where the reader stood
    EXPECT_EQ(read_error<std::vector<Shape>>("[\"Named\", 1]"),
              "invalid type: unit variant, expected newtype variant at line 1 column 10");
    // The failing item is the last, so the position it takes is that of the closing bracket, the
    // 17th byte.
    EXPECT_EQ(read_error<std::vector<Shape>>("[\"Empty\",\"Named\"]"),
              "invalid type: unit variant, expected newtype variant at line 1 column 17");
}

TEST(JsonVariant, InternallyTagged) {
    // The tag is settled before the other fields: without it the error names action, and a second
    // one is refused at the end of its key, column 27. An error in the tag's value is reported at
    // the end of that value.
    const std::vector<Case> cases = {
        {"[{\"target\":\"t\",\"action\":\"Touch\"}]", "<ok>"},
        {"[\"Touch\"]", "invalid type: string \"Touch\", expected internally tagged enum Step at line 1 column 8"},
        {"[{\"target\":\"t\"}]", "missing field `action` at line 1 column 15"},
        {"[{\"action\":\"Touch\",\"action\":\"Stop\"}]", "duplicate field `action` at line 1 column 27"},
        {"[{\"action\":5}]", "invalid type: integer `5`, expected variant identifier at line 1 column 12"},
        {"[{\"action\":\"Run\"}]", "unknown variant `Run`, expected `Touch` or `Stop` at line 1 column 16"},
        {"[{\"action\":\"Stop\"}]", "missing field `target` at line 1 column 18"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<std::vector<Step>>(c.text), c.expected) << c.text;
    // Picks out just the tag; the missing target, which a full read would refuse, doesn't matter
    // here.
    auto tag = json::read_internal_tag(*json::parse_document("{\"action\":\"Stop\"}"), "action", "Step");
    ASSERT_TRUE(tag);
    EXPECT_EQ(*tag, "Stop");
}

TEST(JsonVariant, NameListsAndUntagged) {
    // The wording depends on how many names there are: one stands alone, two are joined by "or",
    // three or more follow "one of", and with none the message says so. An empty position leaves
    // out the "at line" part.
    EXPECT_EQ(json::unknown_variant("x", {"A"}, {}).to_string(), "unknown variant `x`, expected `A`");
    EXPECT_EQ(json::unknown_variant("x", {}, {}).to_string(), "unknown variant `x`, there are no variants");
    EXPECT_EQ(json::unknown_field("f", {"secs", "nanos"}, {1, 9}).to_string(),
              "unknown field `f`, expected `secs` or `nanos` at line 1 column 9");
    EXPECT_EQ(json::unknown_field("f", {}, {}).to_string(), "unknown field `f`, there are no fields");
    EXPECT_EQ(json::untagged_mismatch("Headers").to_string(), "data did not match any variant of untagged enum Headers");
    EXPECT_EQ(json::struct_expected_with_len("struct HttpRequest", 7), "struct HttpRequest with 7 elements");
}

TEST(JsonWriter, EscapesAndReplacesInvalidUtf8) {
    // A sequence cut short becomes a single replacement character, as with E2 82. In ED A0 80 and
    // C0 AF no byte can begin a valid sequence with the next one, so each byte is replaced by
    // itself, giving three and two. A slash and 7F are left as they are. The literal after FF is
    // split because a hex escape would otherwise take in the b as another digit.
    const std::vector<Case> cases = {
        {"\"\\\b\t\n\f\r/", "\"\\\"\\\\\\b\\t\\n\\f\\r/\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\""},
        {"\xf0\x9f\x98" "x", "\"\xef\xbf\xbdx\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        std::string out;
        // Appends to out and adds the surrounding quotes itself.
        json::write_escaped(out, c.text);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(JsonWriter, NumberLayout) {
    // Plain notation covers 0.00001 and 1e15, exponents take over at 0.000001 and 1e16, and a
    // whole number keeps ".0" so that it reads back as a float. 5e-324 is the smallest positive
    // double.
    const std::vector<std::pair<double, std::string>> cases = {
        {100.0, "100.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"}, {18446744073709551616.0, "1.8446744073709552e+19"},
        {1.5, "1.5"}, {-123.456, "-123.456"}, {0.1, "0.1"}, {1.25e300, "1.25e+300"}, {5e-324, "5e-324"},
        {123456789012345.6, "123456789012345.6"},
    };
    for (const auto& [d, text] : cases) {
        EXPECT_EQ(json::format_double(d), text);
        EXPECT_EQ(json::Writer().number(d).text(), text);
    }
    // JSON has no form for NaN or infinity, so both are written as null.
    EXPECT_EQ(json::Writer().number(std::nan("")).text(), "null");
    EXPECT_EQ(json::Writer().number(INFINITY).text(), "null");
    // The magnitude of this value doesn't fit in int64_t, so it can't be written by negating it
    // and printing the digits.
    EXPECT_EQ(json::Writer().integer(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_EQ(json::Writer().uinteger(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
}

TEST(JsonWriter, PrettyLayoutAndGenericValues) {
    auto j = nlohmann::json::parse(R"({"b":[1,-2,1.0,{}],"a":[],"c":{"z":null,"y":"s"}})");
    EXPECT_EQ(json::Writer().generic(j).text(), R"({"a":[],"b":[1,-2,1.0,{}],"c":{"y":"s","z":null}})");
    // Empty containers stay on one line even in the indented layout.
    EXPECT_EQ(json::Writer(2).generic(j).text(),
              "{\n  \"a\": [],\n  \"b\": [\n    1,\n    -2,\n    1.0,\n    {}\n  ],\n  \"c\": {\n    \"y\": \"s\",\n"
              "    \"z\": null\n  }\n}");
    EXPECT_EQ(json::Writer(2).generic(nlohmann::json::array()).text(), "[]");
    EXPECT_EQ(json::Writer(2).generic(5).text(), "5");
    json::Writer w;
    // raw puts in the text as it stands, yet it counts as an item: the comma before "x" is added
    // by the writer.
    w.begin_array().raw("{\"k\":1}").string("x").end_array();
    EXPECT_EQ(w.text(), "[{\"k\":1},\"x\"]");
    // invalid UTF-8 inside a generic value is replaced, not thrown
    nlohmann::json bad = {{"k", std::string("\xff")}};
    EXPECT_EQ(json::Writer().generic(bad).text(), "{\"k\":\"\xef\xbf\xbd\"}");
}

TEST(JsonGeneric, ConversionKeepsKindsAndLastKeyWins) {
    // b comes twice with different kinds, and the later array replaces the number.
    auto v = json::parse_document("{\"b\":1,\"a\":-2,\"c\":1.5,\"b\":[true,null,\"s\"]}");
    ASSERT_TRUE(v);
    auto g = json::to_generic(*v);
    EXPECT_EQ(g.dump(), R"({"a":-2,"b":[true,null,"s"],"c":1.5})");
    // is_number_integer is also true for unsigned numbers in nlohmann, so the second test is what
    // shows that -2 stayed signed.
    EXPECT_TRUE(g["a"].is_number_integer() && !g["a"].is_number_unsigned());
    EXPECT_TRUE(g["c"].is_number_float());
    EXPECT_TRUE(json::to_generic(*json::parse_document("7")).is_number_unsigned());
    auto back = json::from_generic(g);
    EXPECT_EQ(back.kind(), Kind::Object);
    ASSERT_EQ(back.members().size(), 3u);
    EXPECT_EQ(back.members()[0].key, "a");
    EXPECT_EQ(back.members()[0].value.kind(), Kind::NegInt);
    // The literal 5 is stored by nlohmann as a signed integer, yet it becomes PosInt: the kind
    // follows the value and not the stored type.
    EXPECT_EQ(json::from_generic(nlohmann::json(5)).kind(), Kind::PosInt);
    // values without positions give errors without positions
    EXPECT_EQ(json::read<std::string>(json::from_generic(nlohmann::json(5))).error().to_string(),
              "invalid type: integer `5`, expected a string");
}

}  // namespace

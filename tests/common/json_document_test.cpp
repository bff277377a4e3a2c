// The flat document behind the strict reader: values, member order and
// positions as the reader reports them, errors on text whose first-pass
// counts are wrong, handles that survive moves, and built documents.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace json = corvane_client::json;
using json::Kind;
using json::Pos;
using json::Value;

namespace {

std::string pos_text(Pos p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

// Every value as "(begin start end kKIND children…)", members as "Kkey@key_end".
void walk(const Value& v, std::string& out) {
    out += "(" + pos_text(v.begin_pos()) + " " + pos_text(v.start_pos()) + " " + pos_text(v.end_pos()) + " k" +
           std::to_string(static_cast<int>(v.kind()));
    for (const auto item : v.items()) walk(item, out);
    for (const auto m : v.members()) {
        out += " K" + std::string(m.key) + "@" + pos_text(m.key_end);
        walk(m.value, out);
    }
    out += ")";
}

std::string walk(const Value& v) {
    std::string out;
    walk(v, out);
    return out;
}

std::string parse_error(std::string_view text) {
    auto r = json::parse_document(text);
    return r ? "<ok>" : r.error().to_string();
}

TEST(JsonDocument, ValuesMembersAndPositionsOfNestedText) {
    struct Shape {
        std::string text;
        std::string generic;
        std::string positions;
    };
    const std::vector<Shape> cases = {
        // empty containers at every depth
        {R"([[], {}, [[]], [{}], {"": []}])", R"([[],{},[[]],[{}],{"":[]}])",
         "(1:0 1:1 1:30 k6(1:1 1:2 1:3 k6)(1:5 1:6 1:7 k7)(1:9 1:10 1:13 k6(1:10 1:11 1:12 k6))"
         "(1:15 1:16 1:19 k6(1:16 1:17 1:18 k7))(1:21 1:22 1:29 k7 K@1:24(1:26 1:27 1:28 k6)))"},
        // a repeated key stays, in document order; brackets and commas inside strings
        {R"({"k": 1, "z": {"y": ["a,b]", "c}{"]}, "k": [2]})", R"({"k":[2],"z":{"y":["a,b]","c}{"]}})",
         "(1:0 1:1 1:47 k7 Kk@1:4(1:6 1:7 1:7 k2) Kz@1:12(1:14 1:15 1:36 k7 Ky@1:18(1:20 1:21 1:35 k6"
         "(1:21 1:22 1:27 k5)(1:29 1:30 1:34 k5))) Kk@1:41(1:43 1:44 1:46 k6(1:44 1:45 1:45 k2)))"},
        // several lines, escapes
        {"[\n  {\"i\": 1},\n  {\"i\": -2.5e1, \"s\": \"t\\u00e9\\n\"}\n]", "[{\"i\":1},{\"i\":-25.0,\"s\":\"t\xc3\xa9\\n\"}]",
         "(1:0 1:1 4:1 k6(2:2 2:3 2:10 k7 Ki@2:6(2:8 2:9 2:9 k2))(3:2 3:3 3:33 k7 Ki@3:6(3:8 3:9 3:14 k4) "
         "Ks@3:19(3:21 3:22 3:32 k5)))"},
        // CR LF line ends: the CR is a column of its line
        {"\r\n\t[\r\n1\r\n,\r\n\"x\"\r\n]\r\n", R"([1,"x"])", "(2:1 2:2 6:1 k6(3:0 3:1 3:1 k2)(5:0 5:1 5:3 k5))"},
    };
    for (const auto& c : cases) {
        auto doc = json::parse_document(c.text);
        ASSERT_TRUE(doc) << c.text << ": " << doc.error().to_string();
        EXPECT_EQ(json::to_generic(*doc).dump(), c.generic) << c.text;
        EXPECT_EQ(walk(*doc), c.positions) << c.text;
    }

    // a long string with escapes, among many lines
    std::string text = "[";
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        text += "\n \"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\ud83d\\ude00" + std::string(100, 'x') + "\",";
        expected += "a\"\\/\b\f\n\r\tA\xf0\x9f\x98\x80" + std::string(100, 'x');
    }
    text += "\n 1]";
    auto doc = json::parse_document(text);
    ASSERT_TRUE(doc);
    const auto items = doc->items();
    ASSERT_EQ(items.size(), 2001u);
    std::string joined;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) joined += items[i].str();
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(pos_text(items[1999].begin_pos()), "2001:1");
    EXPECT_EQ(pos_text(items[2000].end_pos()), "2002:2");
    EXPECT_EQ(pos_text(doc->end_pos()), "2002:3");
}

// Texts where the first pass miscounts (unbalanced or mismatched brackets,
// comma runs, brackets inside a broken string) end in the reader's error.
TEST(JsonDocument, MiscountedTextGivesTheReadersErrors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[[1,2],3", "EOF while parsing a list at line 1 column 8"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"[,,,,]", "expected value at line 1 column 2"},
        {"{,,,}", "key must be a string at line 1 column 2"},
        {R"(["a,b" , "c])", "EOF while parsing a string at line 1 column 12"},
        {R"({"a":[1,2})", "expected `,` or `]` at line 1 column 10"},
        {"[1,2]]", "trailing characters at line 1 column 6"},
        {"[}", "expected value at line 1 column 2"},
        {R"({"a" 1, "b": [1,2,3]})", "expected `:` at line 1 column 6"},
        {"[1 2 3 4 5]", "expected `,` or `]` at line 1 column 4"},
        {R"(["\"],[1,2,3])", "EOF while parsing a string at line 1 column 13"},
        {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
        {"[\n\"[[[\n", "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 0"},
        {R"({"a":"b\)", "EOF while parsing a string at line 1 column 8"},
        {"[1,\n[2,\n{\"c\":3,,}]]", "key must be a string at line 3 column 8"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_error(text), expected) << "text: " << text;
}

// Random edits of valid texts: the reader never fails without a position,
// and whatever it accepts is the JSON that nlohmann reads from it.
TEST(JsonDocument, EditedTextsAreReadOrRefusedCleanly) {
    const std::vector<std::string> seeds = {
        "{\"a\": [1, 2.5, -3, true, null, \"x\\u00e9\\ud83d\\ude00\\/\"],\n \"b\": {}}",
        R"([[], {}, [[]], [{}], {"": []}, [1,[2,[3,[4]]]]])",
        "{\n  \"k\": 1,\n  \"z\": {\"y\": [\n    \"a,b]\", \"c}{\", \"\\\"[\", \"\\\\\"\n  ]},\n  \"a\": \"t\\tn\\n\"\n}",
        R"({"log":{"entries":[{"request":{"headers":[{"name":"A","value":"b"}],"cookies":[]},"time":12.5}]}})",
    };
    const std::string alphabet = "[]{},:\"\\ \n0a-.e";
    std::mt19937 rng(7);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n + 1)); };
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[rng() % seeds.size()];
        for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
            const std::size_t at = pick(text.size());
            switch (rng() % 4) {
                case 0: if (at < text.size()) text.erase(at, 1); break;
                case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                case 2: { const std::size_t to = at + pick(text.size() - at); text.insert(at, text.substr(at, to - at)); break; }
                default: text.resize(at);
            }
        }
        auto doc = json::parse_document(text);
        if (!doc) {
            EXPECT_GT(doc.error().line, 0u) << text;
            continue;
        }
        ++accepted;
        EXPECT_EQ(json::to_generic(*doc), nlohmann::json::parse(text)) << text;
    }
    EXPECT_GT(accepted, 100);
}

struct Holder {
    json::Document doc;
    Value item;
};

TEST(JsonDocument, HandlesStayValidWhenTheDocumentMoves) {
    auto parsed = json::parse_document(R"({"list": [10, "ten", {"n": 10}]})");
    ASSERT_TRUE(parsed);
    const Value list = parsed->find("list");
    const Value object = list.items()[2];
    Holder holder{std::move(*parsed), list.items()[1]};
    std::vector<Holder> many;
    many.push_back(std::move(holder));
    many.resize(100);  // the vector moves its elements
    EXPECT_EQ(list.items()[0].uint(), 10u);
    EXPECT_EQ(many[0].item.str(), "ten");
    EXPECT_EQ(object.find("n")->uint(), 10u);
    EXPECT_TRUE(many[0].doc.find("list").same(list));

    // a copy shares the values; a change to one leaves the other as it was
    json::Document copy = many[0].doc;
    copy.rename_keys(copy, "list", "renamed");
    EXPECT_TRUE(copy.find("renamed"));
    EXPECT_FALSE(copy.find("list"));
    EXPECT_TRUE(many[0].doc.find("list"));
    EXPECT_EQ(list.items()[1].str(), "ten");
}

TEST(JsonDocument, AbsentHandleReadsAsNullWithoutPosition) {
    const Value absent;
    EXPECT_FALSE(absent);
    EXPECT_TRUE(absent == nullptr);
    EXPECT_TRUE(absent.is_null());
    EXPECT_TRUE(absent.items().empty());
    EXPECT_TRUE(absent.members().empty());
    EXPECT_FALSE(absent.find("x"));
    EXPECT_EQ(pos_text(absent.end_pos()), "0:0");
    EXPECT_EQ(json::to_generic(absent), nlohmann::json(nullptr));
}

TEST(JsonDocument, SortingKeepsTheLastOfRepeatedKeysAndThePositions) {
    auto doc = json::parse_document("{\"b\": 1, \"a\": {\"y\": 1, \"x\": 2, \"y\": 3}, \"b\": 2}");
    ASSERT_TRUE(doc);
    doc->sort_members_last_wins();
    std::vector<std::string> keys;
    for (const auto m : doc->members()) keys.emplace_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(doc->find("b")->uint(), 2u);
    EXPECT_EQ(pos_text(doc->members()[1].key_end), "1:43");
    const Value inner = doc->find("a");
    ASSERT_EQ(inner.members().size(), 2u);
    EXPECT_EQ(inner.members()[0].key, "x");
    EXPECT_EQ(inner.find("y")->uint(), 3u);
}

TEST(JsonDocument, BuiltDocumentsRoundTrip) {
    const auto generic = nlohmann::json::parse(
        R"({"a": [1, -2, 2.5, "s", null, true, [], {}], "b": {"c": {"d": [[1], [2, 3]]}}, "": ""})");
    const json::Document built = json::from_generic(generic);
    EXPECT_EQ(json::to_generic(built), generic);
    EXPECT_EQ(built.find("a")->items()[1].kind(), Kind::NegInt);
    EXPECT_EQ(pos_text(built.find("b")->begin_pos()), "0:0");

    // a slice copies its values with their positions
    auto doc = json::parse_document("[\"tag\",\n {\"k\": [1, 2]},\n 3]");
    ASSERT_TRUE(doc);
    const json::Document rest = json::array_slice(*doc, 1, 5);
    EXPECT_EQ(json::to_generic(rest).dump(), R"([{"k":[1,2]},3])");
    EXPECT_EQ(walk(rest), "(1:0 1:1 3:3 k6(2:1 2:2 2:14 k7 Kk@2:5(2:7 2:8 2:13 k6(2:8 2:9 2:9 k2)(2:11 2:12 2:12 k2)))"
                          "(3:1 3:2 3:2 k2))");
}

}  // namespace

// Objects of every size, sorted or not, with repeated keys and keys that
// differ only past their first byte or in bytes above 0x7F: the members
// come out in byte order, the last of each repeated key kept.
TEST(JsonDocument, SortingObjectsOfEverySizeMatchesAStableSort) {
    const std::vector<std::string> names = {"a", "ab", "b", "ba", "B", "\xC3\xA9", "\xC3\xA8", "z", "za", "zb", ""};
    std::mt19937 rng(7);
    for (std::size_t size : {2u, 3u, 5u, 8u, 15u, 16u, 17u, 40u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < size; ++i) keys.push_back(names[rng() % names.size()]);
            if (round == 0) std::sort(keys.begin(), keys.end());  // ascending, repeats kept
            std::string text = "{";
            std::map<std::string, std::size_t> expected;  // byte order, last one wins
            for (std::size_t i = 0; i < size; ++i) {
                text += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
                expected[keys[i]] = i;
            }
            text += "}";
            auto doc = json::parse_document(text);
            ASSERT_TRUE(doc) << text;
            doc->sort_members_last_wins();
            std::vector<std::pair<std::string, std::size_t>> got;
            for (const auto m : doc->members()) got.emplace_back(std::string(m.key), m.value.uint());
            EXPECT_EQ(got, (std::vector<std::pair<std::string, std::size_t>>(expected.begin(), expected.end()))) << text;
        }
    }
}

// Quotes, escapes and control characters at every place within and across
// the eight-byte steps of the string scan.
TEST(JsonDocument, StringsAreScannedAlikeAtEveryOffset) {
    for (std::size_t lead = 0; lead < 20; ++lead) {
        const std::string pad(lead, 'x');
        auto doc = json::parse_document("[\"" + pad + "\",\"" + pad + "\\\"q\\\\\",\"" + pad + "\\n" + pad + "\",{\"" + pad + "\":1}]");
        ASSERT_TRUE(doc) << lead;
        ASSERT_EQ(doc->items().size(), 4u);
        EXPECT_EQ(doc->items()[0].str(), pad);
        EXPECT_EQ(doc->items()[1].str(), pad + "\"q\\");
        EXPECT_EQ(doc->items()[2].str(), pad + "\n" + pad);
        EXPECT_EQ(doc->items()[3].members().key(0), pad);
        // a control character is reported where it stands
        EXPECT_EQ(parse_error("[\"" + pad + "\t" + pad + "\"]"),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                      std::to_string(lead + 3));
    }
}

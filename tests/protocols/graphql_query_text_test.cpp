// The texts of the query editor: the quick check before a send, the
// variables, and the prettifier.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocols/graphql_prettify.hpp"
#include "protocols/graphql_query_check.hpp"

namespace {

using namespace corvane_client::protocols::graphql;

// "" when the query passes, else the display text of the failure.
std::string check(std::string_view query) {
    auto r = validate_graphql_query(query);
    // An empty text stands for success, so a row that expects a failure cannot pass by accident:
    // its expected text is never empty.
    return r ? "" : r.error().to_string();
}

const std::string kBadOpening =
    "Validation error: Query must start with a valid operation: query, mutation, subscription, fragment, or shorthand { }";

TEST(GraphQLQueryCheck, Opening) {
    struct Case { const char* query; bool passes; };
    // The keyword must be followed directly by a space, `{` or `(` in these rows: `query{ a }`
    // passes, while a bare `query` or a line break after it fails. A comment ahead of the
    // operation is refused too, but leading blanks are skipped. `fragment{ a }` fails where
    // `mutation{ a }` passes.
    const Case cases[] = {
        {"query", false},     {"query{ a }", true},       {"query ($a: Int) { a }", true},
        {"QUERY { a }", false}, {"query\n{ a }", false},   {"# c\n{ a }", false},
        {"{}", true},         {"mutation{ a }", true},    {"subscription(x) { a }", true},
        {"fragment F on T { a }", true}, {"fragment{ a }", false}, {"  \n\n { a }  ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.query), c.passes ? "" : kBadOpening) << c.query;
    EXPECT_EQ(check(""), "Validation error: Query cannot be empty");
    // The no-break space counts as blank, so trimming has to know more than the ASCII blanks.
    EXPECT_EQ(check(" \n\t\u00A0"), "Validation error: Query cannot be empty");
}

TEST(GraphQLQueryCheck, DelimitersStringsAndComments) {
    struct Case { const char* query; const char* message; };
    // An empty message marks a query that must pass. With several delimiters open, the one opened
    // last is reported: `{ a { b` names column 5, not 1. Columns count characters rather than
    // bytes, so the two-byte é moves the following `(` to column 5 only. A quoted string may run
    // over a line break, and the line count goes on inside it.
    const Case cases[] = {
        {"{", "Unclosed '{' opened at line 1, column 1"},
        {"{ a { b", "Unclosed '{' opened at line 1, column 5"},
        {"{ a }\n}", "Unexpected '}' at line 2, column 1"},
        {"{ a(b: 1] }", "Mismatched delimiter ']' at line 1, column 9; '(' opened at line 1, column 4"},
        // Positions count from the first non-blank line.
        {"\n\n{ a(", "Unclosed '(' opened at line 1, column 4"},
        {"{ a(b: \"x) }", "Unterminated string at line 1, column 8"},
        {"{ a(b: \"\"\"x\\\"\"\" ) }", ""},  // a backslash means nothing in a block string
        {"{ a(b: \"\"\"x) }", "Unterminated block string at line 1, column 8"},
        {"{ a(b: \"\") }", ""},
        {"{ a(b: \"abc\") ( }", "Mismatched delimiter '}' at line 1, column 17; '(' opened at line 1, column 15"},  // the string moved five columns
        {"{ a(b: \"x\\\"}\") }", ""},
        {"{ a(b: \"x\\\\\") }", ""},
        {"{ a # }\n}", ""},
        {"{ a }  # trailing", ""},
        {"{ \"multi\nline\" ( }", "Mismatched delimiter '}' at line 2, column 9; '(' opened at line 2, column 7"},
        {"{ é ( }", "Mismatched delimiter '}' at line 1, column 7; '(' opened at line 1, column 5"},
    };
    for (const auto& c : cases) {
        const std::string expected = *c.message ? std::string("Validation error: ") + c.message : "";
        EXPECT_EQ(check(c.query), expected) << c.query;
    }
}

TEST(GraphQLQueryCheck, Variables) {
    EXPECT_EQ(*parse_graphql_variables(R"( {"a": [1, {"b": null}]} )"), nlohmann::json::parse(R"({"a":[1,{"b":null}]})"));
    // Blank text is no error here; it yields a JSON null, which callers can tell from an object.
    EXPECT_TRUE(parse_graphql_variables("   ")->is_null());
    for (const char* bad : {R"({"a": })", "1 2", "{"}) {
        auto r = parse_graphql_variables(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().to_string().starts_with("Validation error: Invalid variables JSON: ")) << r.error().to_string();
        EXPECT_NE(r.error().to_string().find(" at line 1 column "), std::string::npos) << r.error().to_string();
    }
}

TEST(GraphQLPrettify, Layout) {
    struct Case { const char* in; const char* out; };
    // Runs of blanks shrink to one space, and the space left before a line break belongs to the
    // expected text. Surplus closers never push the indentation below zero, so `}}}` stays at the
    // left edge. Brackets, commas and `#` inside strings cause no breaks, and an unclosed string
    // is copied through to the end.
    const Case cases[] = {
        {"{ countries { code name emoji } }", "{\n  countries {\n    code name emoji \n  } \n}"},
        {"query Q($id: ID!, $n: Int) { user(id: $id) { ...F } }",
         "query Q(\n  $id: ID!,\n  $n: Int\n) {\n  user(\n    id: $id\n  ) {\n    ...F \n  } \n}"},
        {"fragment F on User { ... on Admin { id } }", "fragment F on User {\n  ... on Admin {\n    id \n  } \n}"},
        {"{ a(s: \"{x, #y}\", t: \"q\\\"(\") }", "{\n  a(\n    s: \"{x, #y}\",\n    t: \"q\\\"(\"\n  ) \n}"},
        {"{ a # note, here\n b }", "{\n  a # note, here\n  b \n}"},
        {"query {\n  a\n}", "query {\n  \n  a\n  \n}"},
        {"", ""},
        {" \t\r\n ", ""},
        {"}}}", "}\n}\n}"},
        {"{ a(x: \"unclosed }", "{\n  a(\n    x: \"unclosed }"},
        {"{ ü   .. b }", "{\n  ü .. b \n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(prettify_graphql_query(c.in), c.out) << c.in;
}

}  // namespace

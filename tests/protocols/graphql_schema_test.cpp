// Introspection answers, the schema model made from them, the display of
// answers, and the schema explorer's data.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "protocols/graphql_explorer.hpp"
#include "protocols/graphql_http.hpp"
#include "protocols/graphql_introspection.hpp"

namespace {

using namespace corvane_client::protocols::graphql;

// An answer whose schema has these types (JSON texts) and directives.
std::string answer_with_types(const std::string& types, const std::string& extra_schema = "") {
    // The extra text is pasted in front of the types member, so it must consist of whole members
    // and end with a comma. The types are pasted as they are, with the commas between them
    // supplied by the caller.
    return R"({"data":{"__schema":{"queryType":{"name":"Query"},"mutationType":null,)" + extra_schema +
           R"("types":[)" + types + R"(],"directives":[]}}})";
}

std::string parse_error(std::string_view body) {
    auto r = parse_introspection_response(body);
    return r ? "" : r.error().to_string();
}

TEST(GraphQLIntrospection, QueryText) {
    // The size pins the query byte for byte in length, including the line break at its start, so
    // any edit that adds or removes text has to be made here too.
    EXPECT_EQ(INTROSPECTION_QUERY.size(), 1195u);
    EXPECT_TRUE(INTROSPECTION_QUERY.starts_with("\nquery IntrospectionQuery {\n  __schema {\n"));
    EXPECT_TRUE(INTROSPECTION_QUERY.ends_with("}\n"));
    EXPECT_EQ(INTROSPECTION_QUERY.find_first_of("\r\t"), std::string_view::npos);
    EXPECT_EQ(INTROSPECTION_QUERY.find(" \n"), std::string_view::npos);
}

TEST(GraphQLIntrospection, Tolerances) {
    EXPECT_FALSE(parse_introspection_response(R"({"data":null})")->data);
    // This reader is more lenient than the one for ordinary answers: errors given as null count as
    // an empty list here, where parse_graphql_response refuses them.
    for (const char* body : {R"({})", R"({"errors":null})", R"({"errors":[]})"}) {
        auto r = parse_introspection_response(body);
        ASSERT_TRUE(r) << body;
        EXPECT_TRUE(r->errors.empty());
        EXPECT_FALSE(r->data);
    }
    // Each type leaves out something different: the first field has no args and no deprecation
    // flag but an unknown member, the scalar has no fields at all, and T gives its interface as an
    // array of kind, name and inner type.
    auto r = parse_introspection_response(answer_with_types(
        R"({"kind":"OBJECT","name":"Query","fields":[{"name":"f","type":{"kind":"SCALAR","name":"Int"},"extra":[{}]}]},
           {"kind":"SCALAR","name":"Int"},
           {"kind":"OBJECT","name":"T","fields":[],"interfaces":[["OBJECT","I",null]]})",
        R"("subscriptionType":{"name":"S","kind":"OBJECT"},)"));
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& s = r->data->schema;
    EXPECT_EQ(s.query_type->name, "Query");
    // The kind of a root type is optional, since the query type in the helper's text has a name
    // only.
    EXPECT_FALSE(s.query_type->kind);
    EXPECT_FALSE(s.mutation_type);
    EXPECT_TRUE(s.subscription_type);
    const auto& f = (*s.types[0].fields)[0];
    // Missing args become an empty list, so callers can loop over them without a test, unlike the
    // fields of a type, which stay optional.
    EXPECT_TRUE(f.args.empty());
    EXPECT_FALSE(f.is_deprecated);
    EXPECT_FALSE(s.types[1].fields);  // left out, not empty
    EXPECT_TRUE(s.types[2].fields->empty());
    EXPECT_EQ((*s.types[2].interfaces)[0].name, "I");
}

TEST(GraphQLIntrospection, Refusals) {
    // The text stops inside the list of fields, so each row that uses it must add the field and
    // then close the list and the type with `]}`.
    const std::string kType = R"({"kind":"OBJECT","name":"Query","fields":[)";
    struct Case { std::string body; std::string message_start; };
    // Leaving a member out and writing it as null are not the same: a field without args or
    // isDeprecated is read, but null for either is refused. Kind is required for a full type,
    // although a type reference may be an empty object as far as these rows go.
    const std::vector<Case> cases = {
        {R"({"errors":[{"locations":[]}]})", "missing field `message`"},
        {R"({"data":{}})", "missing field `__schema`"},
        {R"({"data":{"__schema":null}})", "invalid type: null, expected struct Schema"},
        {R"({"data":{"__schema":{"types":[]}}})", "missing field `directives`"},
        {answer_with_types(R"({"name":"X"})"), "missing field `kind`"},
        {answer_with_types(kType + R"({"name":"f","args":null,"type":{}}]})"), "invalid type: null, expected a sequence"},
        {answer_with_types(kType + R"({"name":"f","isDeprecated":null,"type":{}}]})"),
         "invalid type: null, expected a boolean"},
        {answer_with_types(kType + R"({"description":"only"}]})"), "missing field `name`"},
        {answer_with_types(R"({"kind":"OBJECT","name":"A","name":"B"})"), "duplicate field `name`"},
        {answer_with_types(kType + R"({"name":"f","type":["LIST","x"]}]})"),
         "invalid length 2, expected struct TypeRef with 3 elements"},
        {"<html>", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        const std::string message = parse_error(c.body);
        // Only the start is compared, because the column depends on the length of the helper's
        // surrounding text. That a position is given at all is checked separately.
        EXPECT_TRUE(message.starts_with(c.message_start)) << c.body << "\n -> " << message;
        EXPECT_NE(message.find(" at line "), std::string::npos) << message;
    }
}

// A type reference wrapped in `depth` LIST levels around the named type T.
std::string nested_lists(int depth) {
    std::string ref = R"({"kind":"OBJECT","name":"T","ofType":null})";
    // Wrapping goes from the inside out: a depth of 2 gives a LIST holding a LIST holding T, which
    // is written as [[T]].
    for (int i = 0; i < depth; ++i) ref = R"({"kind":"LIST","name":null,"ofType":)" + ref + "}";
    return answer_with_types(R"({"kind":"OBJECT","name":"Query","fields":[{"name":"f","type":)" + ref + "}]}");
}

TEST(GraphQLIntrospection, TypeRefChains) {
    // Far deeper than the query's seven levels: read whole.
    auto deep = schema_model_from_introspection_body(nested_lists(40));
    ASSERT_TRUE(deep) << deep.error().to_string();
    // Each level adds one pair of brackets, so a chain cut short anywhere would show as a shorter
    // text or a missing T.
    EXPECT_EQ(deep->types[0].fields[0].type_text, std::string(40, '[') + "T" + std::string(40, ']'));
    // Only the nesting limit of the reader bounds them.
    EXPECT_NE(parse_error(nested_lists(130)).find("recursion limit exceeded"), std::string::npos);
}

TEST(GraphQLSchemaModel, Conversion) {
    auto model = schema_model_from_introspection_body(answer_with_types(R"(
        {"kind":"OBJECT","name":"Query","description":"root","fields":[
            {"name":"users","args":[{"name":"first","type":{"kind":"SCALAR","name":"Int"},"defaultValue":"10"}],
             "type":{"kind":"NON_NULL","ofType":{"kind":"LIST","ofType":{"kind":"NON_NULL","ofType":{"kind":"OBJECT","name":"User"}}}},
             "isDeprecated":true,"deprecationReason":"use people"}]},
        {"kind":"SCALAR","name":"String"},
        {"kind":"OBJECT","name":"__Type"},
        {"kind":"ENUM","name":"_Private","enumValues":[{"name":"A","isDeprecated":false},{"name":"B","isDeprecated":true}]},
        {"kind":"OBJECT","name":"User","interfaces":[{"kind":"INTERFACE","name":"Node"},{"kind":"NON_NULL"}]},
        {"kind":"union","name":"Lower","possibleTypes":[{"name":"User"}]},
        {"kind":"INPUT_OBJECT","name":"In","inputFields":[{"name":"x","type":{"name":"String"}}]},
        {"kind":"SCALAR"},
        {"kind":"SCALAR","name":""}
    )"));
    ASSERT_TRUE(model) << model.error().to_string();
    std::vector<std::string> names;
    for (const auto& t : model->types) names.push_back(t.name);
    // Nine types go in and seven come out. `__Type` is dropped for its two leading underscores
    // while `_Private` with one is kept, and the two entries without a real name leave a single
    // empty one. The order is by byte value, which puts the underscore (0x5F) behind the capital
    // letters.
    EXPECT_EQ(names, (std::vector<std::string>{"", "In", "Lower", "Query", "String", "User", "_Private"}));
    EXPECT_EQ(model->query_type, "Query");
    EXPECT_FALSE(model->mutation_type);

    const SchemaType& query = *find_schema_type(*model, "Query");
    EXPECT_EQ(query.kind, SchemaTypeKind::Object);
    EXPECT_EQ(query.description, "root");
    const SchemaField& users = query.fields[0];
    // The text is built around the innermost name: User, then User! for the inner NON_NULL,
    // [User!] for the list, and [User!]! for the outer NON_NULL.
    EXPECT_EQ(users.type_text, "[User!]!");
    EXPECT_EQ(users.args[0].type_text, "Int");
    // The default stays the text that the server sent, not a parsed number.
    EXPECT_EQ(users.args[0].default_value, "10");
    EXPECT_TRUE(users.is_deprecated);
    EXPECT_EQ(users.deprecation_reason, "use people");
    EXPECT_EQ(find_schema_type(*model, "Lower")->kind, SchemaTypeKind::Scalar);  // kinds compare case-sensitively
    // The fallback to Scalar loses only the kind; the lists that came with the type are still
    // carried over.
    EXPECT_EQ(find_schema_type(*model, "Lower")->possible_types, std::vector<std::string>{"User"});
    // The second interface has no name and is left out, so the list holds only names that can be
    // looked up.
    EXPECT_EQ(find_schema_type(*model, "User")->interfaces, std::vector<std::string>{"Node"});
    // Deprecated values are kept in the model.
    EXPECT_EQ(find_schema_type(*model, "_Private")->enum_values.size(), 2u);
    EXPECT_EQ(find_schema_type(*model, "In")->input_fields[0].type_text, "String");
}

TEST(GraphQLSchemaModel, TypeRefText) {
    // Each reference owns its inner one through the unique_ptr, so the parts are moved in and a
    // chain is built from the innermost call outwards. The temporary chain lives until the end of
    // the full expression, long enough for the formatter to read it.
    const auto ref = [](std::optional<std::string> kind, std::optional<std::string> name, std::unique_ptr<TypeRef> inner) {
        TypeRef r;
        r.kind = std::move(kind);
        r.name = std::move(name);
        r.of_type = std::move(inner);
        return std::make_unique<TypeRef>(std::move(r));
    };
    // A wrapper without an inner type falls back to its own name, without brackets, and to
    // "Unknown" when it has no name either.
    EXPECT_EQ(format_type_ref(*ref("LIST", "Named", nullptr)), "Named");
    EXPECT_EQ(format_type_ref(*ref(std::nullopt, std::nullopt, nullptr)), "Unknown");
    // With an inner type present, the wrapper's own name plays no part.
    EXPECT_EQ(format_type_ref(*ref("NON_NULL", "ignored", ref("LIST", std::nullopt, ref("NON_NULL", std::nullopt, ref("OBJECT", "User", nullptr))))),
              "[User!]!");
    // An unknown kind adds no marks and passes the text of its inner type through.
    EXPECT_EQ(format_type_ref(*ref("WEIRD", std::nullopt, ref("OBJECT", "User", nullptr))), "User");
}

TEST(GraphQLSchemaModel, IntrospectionFailures) {
    struct Case { std::string body; std::string message; };
    // Errors win over data: the second row carries a complete schema and still fails. To build it,
    // substr cuts the last brace off the answer, so that the errors member can be added before the
    // object is closed again. Missing data is reported only when there are no errors, and
    // unreadable text gets the Parse error prefix instead.
    const std::vector<Case> cases = {
        {R"({"data":null,"errors":[{"message":"a"},{"message":"b"}]})", "Validation error: Introspection errors: a, b"},
        {answer_with_types("").substr(0, answer_with_types("").size() - 1) + R"(,"errors":[{"message":"only"}]})",
         "Validation error: Introspection errors: only"},
        {R"({})", "Validation error: No data in introspection response"},
        {"not json", "Parse error: Failed to parse introspection response: expected ident at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto r = schema_model_from_introspection_body(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().to_string(), c.message);
    }
}

TEST(GraphQLAnswers, QueryResultOfAnyBody) {
    corvane_client::models::HttpResponse http;
    http.status = 500;
    http.headers = {{"content-type", "application/json"}};
    http.size = 30;
    http.duration = corvane_client::models::Duration::from_millis(1500);
    http.body = R"({"errors":[{"message":"boom"}]})";
    // The status does not decide how the body is read; a 500 with a GraphQL body still delivers
    // its own errors. The call hands back a result, not a failure, for every body tried here.
    auto r = graphql_query_result(http);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.response.errors.at(0).message, "boom");
    EXPECT_EQ(r.duration, http.duration);

    http.body = "";
    EXPECT_EQ(graphql_query_result(http).response.errors.at(0).message, "Failed to parse GraphQL response: ");
    std::string umlauts;
    // Each ü takes two bytes, so the body has 300 characters in 600 bytes. The expected excerpt of
    // 400 bytes is 200 whole characters, which shows that the cut does not split one.
    for (int i = 0; i < 300; ++i) umlauts += "ü";
    http.body = umlauts;
    auto cut = graphql_query_result(http).response;
    EXPECT_FALSE(cut.data);
    ASSERT_EQ(cut.errors.size(), 1u);
    EXPECT_EQ(cut.errors[0].message, "Failed to parse GraphQL response: " + umlauts.substr(0, 400));
    EXPECT_TRUE(cut.errors[0].path.empty() && cut.errors[0].locations.empty() && !cut.errors[0].extensions);
}

TEST(GraphQLAnswers, DisplayText) {
    GraphQLResponse r;
    EXPECT_EQ(format_graphql_response(r), "Empty response");
    r.data = nlohmann::json::parse(R"({"b":[1],"a":{}})");
    // The data is written with sorted keys and two spaces per level, and an empty object stays on
    // one line.
    EXPECT_EQ(format_graphql_response(r), "{\n  \"a\": {},\n  \"b\": [\n    1\n  ]\n}");
    r.errors = {GraphQLError{"first", {{1, 2}, {3, 4}}, {{std::string("a")}, {0u}, {std::string("b")}}, std::nullopt},
                GraphQLError{"second", {}, {}, std::nullopt}};
    // A blank line parts the data from the errors, which are numbered from 1. Several locations
    // share one "at", path segments are joined by dots with indices as plain numbers, and an error
    // without either ends after its message.
    EXPECT_EQ(format_graphql_response(r),
              "{\n  \"a\": {},\n  \"b\": [\n    1\n  ]\n}\n\n"
              "Error 1: first at line 1 col 2, line 3 col 4 (path: a.0.b)\nError 2: second");
    // Without data the blank line goes as well, so the text starts with the first error.
    r.data.reset();
    EXPECT_EQ(format_graphql_response(r), "Error 1: first at line 1 col 2, line 3 col 4 (path: a.0.b)\nError 2: second");
}

// ---- the explorer ----------------------------------------------------------------

SchemaModel explorer_schema() {
    SchemaModel m;
    // The literal for ü is split because a hex escape takes in every hex digit that follows:
    // unsplit, the "be" of "ber" would become part of it. The names stand in byte order, as the
    // conversion delivers them.
    for (const char* name : {"Mutation", "Query", "String", "User", "UserInput", "superuser", "\xC3\xBC" "ber"})
        m.types.push_back(SchemaType{name});
    m.query_type = "Query";
    m.mutation_type = "Mutation";
    m.subscription_type = "Subscription";  // named, but no such type
    return m;
}

std::vector<std::string> matching_names(const SchemaModel& m, std::string_view search) {
    std::vector<std::string> out;
    // The search is pulled one match at a time, and a null pointer marks its end, which stops the
    // loop.
    SchemaTypeSearch s(m, search);
    while (const SchemaType* t = s.next()) out.push_back(t->name);
    return out;
}

TEST(GraphQLExplorer, SearchAndCount) {
    const SchemaModel m = explorer_schema();
    // The search text is trimmed and compared without regard to ASCII case, and it may match in
    // the middle of a name, as in superuser. Matches keep the order of the model.
    EXPECT_EQ(matching_names(m, "  USER "), (std::vector<std::string>{"User", "UserInput", "superuser"}));
    EXPECT_EQ(matching_names(m, "\xC3\xBC"), std::vector<std::string>{"\xC3\xBC" "ber"});
    EXPECT_EQ(matching_names(m, "\xC3\x9C").size(), 0u);  // no case folding beyond ASCII
    EXPECT_EQ(matching_names(m, "").size(), m.types.size());

    // A search of blanks filters nothing, so the count shows the total alone instead of "7/7".
    auto all = schema_explorer_model(m, " ", std::nullopt);
    EXPECT_EQ(all.count_line, "7 types");
    auto some = schema_explorer_model(m, "user", std::string("Query"));
    EXPECT_EQ(some.count_line, "3/7 types");
    ASSERT_TRUE(some.selected);
    EXPECT_EQ(some.selected->name, "Query");
    EXPECT_FALSE(some.selected_is_matching);  // still shown, not in the list
    // A selected name that the schema does not have, for example after a reload, gives no
    // selection rather than an error.
    EXPECT_FALSE(schema_explorer_model(m, "", std::string("Gone")).selected);

    ASSERT_EQ(some.roots.size(), 2u);  // no Subscription button without the type
    EXPECT_EQ(some.roots[0].label, "Query");
    // A root is marked when its type is the selected one, even though the search text hides that
    // type from the list.
    EXPECT_TRUE(some.roots[0].selected);
    EXPECT_EQ(some.roots[1].type_name, "Mutation");
    EXPECT_FALSE(some.roots[1].selected);
}

TEST(GraphQLExplorer, Texts) {
    EXPECT_EQ(named_type_of("[Post!]!"), "Post");
    EXPECT_EQ(named_type_of("String"), "String");
    // Only brackets and exclamation marks are stripped, so a text made of nothing else leaves an
    // empty name.
    EXPECT_EQ(named_type_of("[]!"), "");
    EXPECT_EQ(graphql_type_kind_label(SchemaTypeKind::InputObject), "Input Object");
    // A value that matches no label falls back to Scalar, the same fallback the conversion uses
    // for unknown kinds.
    EXPECT_EQ(graphql_type_kind_label(static_cast<SchemaTypeKind>(9)), "Scalar");
    EXPECT_EQ(schema_deprecation_text(true, std::string("use posts")), "Deprecated \u00B7 use posts");
    // A blank reason is treated like a missing one, so no separator is left dangling.
    EXPECT_EQ(schema_deprecation_text(true, std::string("  ")), "Deprecated");
    EXPECT_EQ(schema_deprecation_text(true, std::nullopt), "Deprecated");
    // The flag decides, not the reason: without it there is no text at all.
    EXPECT_FALSE(schema_deprecation_text(false, std::string("x")));
    EXPECT_EQ(schema_section_heading_text("Fields", 3), "Fields (3)");

    // Both arguments are non-null, but n has the default 3, so only id has to be declared.
    SchemaField f{"user", {SchemaInputValue{"id", "ID!"}, SchemaInputValue{"n", "Int!", std::nullopt, "3"}}, "User"};
    EXPECT_EQ(insert_field_tooltip(f), "Insert at the query cursor and declare the required variables.");
    // With id gone, the remaining Int! argument has its default, and the hint about variables
    // disappears.
    f.args.erase(f.args.begin());
    EXPECT_EQ(insert_field_tooltip(f), "Insert at the query cursor");

    EXPECT_FALSE(schema_explorer_is_wide(759));
    EXPECT_TRUE(schema_explorer_is_wide(760));
    // The width is 26 percent of the total, held between 190 and 280: 760 gives 197.6, 2000 would
    // give 520 and is cut to 280, and 100 would give 26 and is raised to 190.
    EXPECT_FLOAT_EQ(schema_type_list_width(760), 197.6f);
    EXPECT_FLOAT_EQ(schema_type_list_width(1000), 260.0f);
    EXPECT_FLOAT_EQ(schema_type_list_width(2000), 280.0f);
    EXPECT_FLOAT_EQ(schema_type_list_width(100), 190.0f);
}

}  // namespace

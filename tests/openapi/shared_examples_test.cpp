// The examples of named schemas are worked out once per document and used
// again where they cannot come out differently. These documents reach the
// same schemas through cycles, at different depths and with different
// budgets left; every body and warning must be what the rules give when
// each example is worked out on its own, as `expected_body` does here.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/json.hpp"
#include "openapi/document.hpp"
#include "openapi/example_values.hpp"
#include "openapi/import.hpp"

namespace json = corvane_client::json;
using namespace corvane_client::openapi;

namespace {

// The example rules, followed literally: every reference is followed anew.
std::optional<nlohmann::json> plain_example(const OpenApiSchema& schema, const SchemaMap& named,
                                            std::vector<std::string>& trail, int depth, ExampleBudget& budget) {
    const OpenApiSchema* s = &schema;
    // Stepping into a oneOf or anyOf choice stays in this loop, yet it adds one to the depth just
    // as a recursive call does.
    for (;; ++depth) {
        // The depth is tested first, so a place that lies too deep takes nothing from the budget.
        // Each schema visited within the limit asks for one unit.
        if (depth > kMaxExampleDepth || !budget.take(1)) return std::nullopt;
        if (s->fault) {
            budget.note(*s->fault);
            return std::nullopt;
        }
        // An example comes before a reference and every other member. It costs its own value count
        // on top of the unit for the schema, and if the budget cannot cover it, nothing is
        // returned.
        if (s->example) {
            if (!budget.take(example_value_count(*s->example))) return std::nullopt;
            return *s->example;
        }
        if (s->ref) {
            // Keeps what follows the last slash. Without a slash, rfind gives npos, adding one
            // wraps to 0 and the whole text is the name.
            std::string name = s->ref->substr(s->ref->rfind('/') + 1);
            // A name already on the trail closes a cycle and gives no value: a property is then
            // left out by its object, and an array stays empty.
            if (std::find(trail.begin(), trail.end(), name) != trail.end()) return std::nullopt;
            // If the name is unknown, the walk goes on with the other members of the same schema.
            if (const OpenApiSchema* target = named.find(name)) {
                // The trail holds just the names above the current place. Removing the name
                // afterwards lets a sibling use the same schema again.
                trail.push_back(name);
                auto r = plain_example(*target, named, trail, depth + 1, budget);
                trail.pop_back();
                return r;
            }
        }
        if (s->all_of) {
            // Parts are merged in order and later ones overwrite equal keys. In D of the cycle
            // test the last part sets c to "mine" over what C and A gave. Parts without an object
            // value add nothing, so the result can be {}.
            nlohmann::json merged = nlohmann::json::object();
            for (const auto& part : *s->all_of)
                if (auto r = plain_example(part, named, trail, depth + 1, budget); r && r->is_object())
                    for (auto& [k, v] : r->items()) merged[k] = v;
            return merged;
        }
        if (s->one_of && !s->one_of->empty()) s = &s->one_of->front();
        else if (s->any_of && !s->any_of->empty()) s = &s->any_of->front();
        else break;
    }
    // Only the types that these documents use are handled, and formats are not looked at; anything
    // else gives no example.
    const std::string type = s->type.value_or("");
    if (type == "string") return "string";
    if (type == "integer") return 0;
    if (type == "object") {
        nlohmann::json object = nlohmann::json::object();
        if (s->properties)
            for (const auto& [name, property] : *s->properties)
                if (auto v = plain_example(property, named, trail, depth + 1, budget)) object[name] = *v;
        return object;
    }
    if (type == "array") {
        nlohmann::json list = nlohmann::json::array();
        if (s->items)
            if (auto v = plain_example(*s->items, named, trail, depth + 1, budget)) list.push_back(*v);
        return list;
    }
    return std::nullopt;
}

struct Expected {
    std::optional<std::string> body;
    bool cut_short = false;
    std::vector<std::string> left_out;
};

Expected expected_body(const OpenApiSchema& schema, const SchemaMap& named) {
    // A new budget and an empty trail for each body are what make this result independent of the
    // other operations.
    ExampleBudget budget;
    std::vector<std::string> trail;
    auto value = plain_example(schema, named, trail, 0, budget);
    return Expected{value ? std::optional<std::string>(pretty_json(*value)) : std::nullopt, budget.exhausted,
                    budget.left_out};
}

std::string ref_to(const std::string& name) { return R"({"$ref":"#/components/schemas/)" + name + R"("})"; }

std::string object_of(const std::vector<std::pair<std::string, std::string>>& properties) {
    std::string out = R"({"type":"object","properties":{)";
    // The inner parentheses bring a std::string in first; adding two plain character pointers
    // would not compile.
    for (std::size_t i = 0; i < properties.size(); ++i)
        out += (i ? "," : "") + ("\"" + properties[i].first + "\":") + properties[i].second;
    return out + "}}";
}

// A document whose operations POST the given body schemas, in this order.
std::string document(const std::vector<std::string>& bodies, const std::vector<std::pair<std::string, std::string>>& schemas) {
    std::string paths;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        paths += (i ? "," : "") + ("\"/op" + std::to_string(i) + "\":{\"post\":{\"requestBody\":{\"content\":") +
                 R"({"application/json":{"schema":)" + bodies[i] + "}}}}}";
    std::string named;
    for (std::size_t i = 0; i < schemas.size(); ++i)
        named += (i ? "," : "") + ("\"" + schemas[i].first + "\":") + schemas[i].second;
    return R"({"openapi":"3.0.0","info":{"title":"T"},"paths":{)" + paths + R"(},"components":{"schemas":{)" + named +
           "}}}";
}

// Reads the text twice, once through the importer and once into plain records, then works out each
// body from the records and compares it with the imported one.
void expect_as_worked_out_alone(const std::string& text) {
    auto api = load_openapi_spec(text);
    ASSERT_TRUE(api) << api.error().to_string();
    auto doc = json::parse_document(text);
    ASSERT_TRUE(doc);
    SpecReadOptions options;
    // Without this the schema {"type":5} in the cycle test would fail the whole read; with it the
    // fault is kept on the schema and noted when an example is asked for.
    options.keep_going = true;
    options.boolean_schemas = true;
    auto spec = parse_openapi_spec(*doc, options);
    ASSERT_TRUE(spec);
    const SchemaMap& named = *spec->components->schemas;
    std::vector<std::string> warnings;
    ASSERT_EQ(api->operations.size(), spec->paths.size());
    for (std::size_t i = 0; i < api->operations.size(); ++i) {
        const ParsedOperation& op = api->operations[i];
        // The schema is found by path and not by index, so the check does not rest on the order of
        // the operations. With nineteen bodies, /op10 sorts before /op2.
        const OpenApiSchema& schema = *spec->paths.find(op.path)->post->request_body->content.begin()->second.schema;
        Expected e = expected_body(schema, named);
        // the bodies run to megabytes: say where they part rather than print them
        const std::string got = op.body.value_or("(none)"), want = e.body.value_or("(none)");
        // The search stops at the end of the shorter text, so if one body is the beginning of the
        // other, its length is the position shown.
        const auto parted = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
        EXPECT_TRUE(got == want) << op.path << ": bodies of " << got.size() << " and " << want.size()
                                 << " bytes part at byte " << parted;
        // For each operation the cut comes before the faults, and the whole list must match in
        // this order.
        if (e.cut_short) warnings.push_back("POST " + op.path + ": an example was cut short because its schema expands too far");
        for (const auto& fault : e.left_out)
            warnings.push_back("POST " + op.path + ": a schema that does not fit gives no example: " + fault);
    }
    EXPECT_EQ(api->warnings, warnings);
}

TEST(SharedExamples, CyclesGiveWhatEachPlaceGives) {
    // A, B and C refer to each other: what C gives depends on which of them stand above it
    const std::vector<std::pair<std::string, std::string>> schemas = {
        {"A", object_of({{"b", ref_to("B")}, {"c", ref_to("C")}, {"n", R"({"type":"integer"})"}})},
        {"B", object_of({{"a", ref_to("A")}, {"c", ref_to("C")}})},
        {"C", object_of({{"b", ref_to("B")}, {"s", R"({"type":"string"})"}, {"bad", R"({"type":5})"}})},
        {"D", R"({"allOf":[)" + ref_to("C") + "," + ref_to("A") + R"(,{"example":{"c":"mine"}}]})"},
    };
    const std::string inline_body = object_of({{"c", ref_to("C")}, {"b", ref_to("B")}, {"d", ref_to("D")}});
    // As a body, C gives {"b":{"a":{"n":0}},"s":"string"}. Below A it gives {"b":{},"s":"string"},
    // since B can then reach neither A nor C. C is asked for at both ends of the list, so the
    // answers in between must not change it.
    expect_as_worked_out_alone(document({ref_to("C"), ref_to("A"), ref_to("B"), inline_body, ref_to("D"), ref_to("C")}, schemas));
    // Another order of the same bodies, so that the schemas are first reached from other places.
    expect_as_worked_out_alone(document({inline_body, ref_to("B"), ref_to("D"), ref_to("A"), ref_to("C")}, schemas));
}

TEST(SharedExamples, DepthAndBudgetGiveWhatEachPlaceGives) {
    // chains deeper than examples go, entered at the top and further down
    std::vector<std::pair<std::string, std::string>> schemas;
    for (int i = 0; i < 40; ++i)
        schemas.emplace_back("L" + std::to_string(i), object_of({{"next", ref_to("L" + std::to_string(i + 1))},
                                                                  {"fan", ref_to("F0")}}));
    schemas.emplace_back("L40", R"({"type":"integer"})");
    // Each link adds two levels, one for the property and one for the schema it refers to. M20 is
    // at depth 1 when a body refers to it directly and at depth 41 when reached from M0.
    for (int i = 0; i < 40; ++i)
        schemas.emplace_back("M" + std::to_string(i), object_of({{"next", ref_to("M" + std::to_string(i + 1))},
                                                                  {"n", R"({"type":"integer"})"}}));
    schemas.emplace_back("M40", R"({"type":"string"})");
    // a fan-out that spends any budget: 8^6 ways down
    for (int i = 0; i < 6; ++i) {
        std::vector<std::pair<std::string, std::string>> props;
        for (int p = 0; p < 8; ++p) props.emplace_back("p" + std::to_string(p), ref_to("F" + std::to_string(i + 1)));
        schemas.emplace_back("F" + std::to_string(i), object_of(props));
    }
    schemas.emplace_back("F6", R"({"type":"array","items":{"type":"string"}})");
    // This body reaches M30 twice, at depth 2 directly and at depth 22 by way of M20.
    const std::string deep_first = object_of({{"m", ref_to("M30")}, {"deeper", ref_to("M20")}});
    const std::string small_first = object_of({{"x", R"({"type":"integer"})"}, {"f", ref_to("F1")}});
    // F1 reached at the same depth with one unit more or less left each time
    std::vector<std::string> bodies = {ref_to("M20"), ref_to("M0"), ref_to("M25"), deep_first, ref_to("M20"),
                                       ref_to("M9"),  ref_to("L5"), ref_to("L0"),  ref_to("F2"), ref_to("F0"),
                                       small_first,   ref_to("F0"), ref_to("L5"),  ref_to("F3"), small_first};
    // F1 is at depth 2 in all four bodies; only the number of integer properties beside it
    // changes, from none to three.
    for (int before = 0; before < 4; ++before) {
        std::vector<std::pair<std::string, std::string>> props;
        for (int i = 0; i < before; ++i) props.emplace_back("i" + std::to_string(i), R"({"type":"integer"})");
        props.emplace_back("f", ref_to("F1"));
        bodies.push_back(object_of(props));
    }
    // All bodies share one document, so an example kept from one operation is within reach of the
    // others.
    expect_as_worked_out_alone(document(bodies, schemas));
}

}  // namespace

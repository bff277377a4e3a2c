// A 5 MB introspection answer of a generated schema (objects with fields,
// arguments and wrapped types, enums, input objects, interfaces, unions,
// descriptions and deprecations) read into the schema model and the
// explorer's data for an empty search with a selected type, then applied to
// the GraphQL tab and turned into the element tree of its schema panel: what
// one introspection costs once the answer has arrived, up to the tree the
// renderer draws, which is how long a user waits after the answer before
// the schema can be browsed. Prints the size and the best and median of 15
// runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "protocols/graphql_explorer.hpp"
#include "protocols/graphql_http.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"

namespace ui = corvane_client::ui;

using namespace corvane_client::protocols::graphql;

namespace {

std::string type_ref(int i) {
    switch (i % 4) {
        case 0: return R"({"kind":"SCALAR","name":"String","ofType":null})";
        case 1: return R"({"kind":"NON_NULL","name":null,"ofType":{"kind":"SCALAR","name":"ID","ofType":null}})";
        case 2:
            return fmt::format(R"({{"kind":"NON_NULL","name":null,"ofType":{{"kind":"LIST","name":null,"ofType":)"
                               R"({{"kind":"NON_NULL","name":null,"ofType":{{"kind":"OBJECT","name":"Type{}","ofType":null}}}}}}}})",
                               i % 97);
        default: return fmt::format(R"({{"kind":"ENUM","name":"Enum{}","ofType":null}})", i % 13);
    }
}

std::string input_value(const std::string& name, int i) {
    return fmt::format(R"({{"name":"{}","description":"The {} argument","type":{},"defaultValue":{}}})", name, name,
                       type_ref(i), i % 3 == 0 ? "\"10\"" : "null");
}

// Generated until the text reaches `target` bytes.
std::string generated_answer(std::size_t target) {
    std::string types;
    for (int t = 0; types.size() < target; ++t) {
        if (t) types += ',';
        if (t % 10 == 7) {
            std::string values;
            for (int v = 0; v < 12; ++v)
                values += fmt::format(R"({}{{"name":"VALUE_{}","description":"Value {}","isDeprecated":{},"deprecationReason":{}}})",
                                      v ? "," : "", v, v, v == 3 ? "true" : "false", v == 3 ? "\"old\"" : "null");
            types += fmt::format(R"({{"kind":"ENUM","name":"Enum{}","description":null,"fields":null,"inputFields":null,)"
                                 R"("interfaces":null,"enumValues":[{}],"possibleTypes":null}})", t, values);
            continue;
        }
        if (t % 10 == 9) {
            std::string fields;
            for (int f = 0; f < 6; ++f) fields += (f ? "," : "") + input_value(fmt::format("field{}", f), f + t);
            types += fmt::format(R"({{"kind":"INPUT_OBJECT","name":"Input{}","description":"Input {}","fields":null,)"
                                 R"("inputFields":[{}],"interfaces":null,"enumValues":null,"possibleTypes":null}})", t, t, fields);
            continue;
        }
        std::string fields;
        for (int f = 0; f < 15; ++f) {
            std::string args;
            for (int a = 0; a < f % 4; ++a) args += (a ? "," : "") + input_value(fmt::format("arg{}", a), a + f);
            fields += fmt::format(
                R"({}{{"name":"field{}","description":"Field {} of type {}","args":[{}],"type":{},"isDeprecated":{},"deprecationReason":{}}})",
                f ? "," : "", f, f, t, args, type_ref(f + t), f == 5 ? "true" : "false", f == 5 ? "\"use field6\"" : "null");
        }
        const bool is_interface = t % 10 == 8;
        types += fmt::format(
            R"({{"kind":"{}","name":"Type{}","description":"Generated type {}","fields":[{}],"inputFields":null,)"
            R"("interfaces":[{}],"enumValues":null,"possibleTypes":{}}})",
            is_interface ? "INTERFACE" : "OBJECT", t, t, fields,
            is_interface ? "" : R"({"kind":"INTERFACE","name":"Type8","ofType":null})",
            is_interface ? R"([{"kind":"OBJECT","name":"Type1","ofType":null}])" : "null");
    }
    return R"({"data":{"__schema":{"queryType":{"name":"Type0"},"mutationType":{"name":"Type1"},"subscriptionType":null,"types":[)" +
           types + R"(],"directives":[{"name":"deprecated","description":null,"locations":["FIELD_DEFINITION"],"args":[]}]}}})";
}

}  // namespace

int main() {
    const std::string body = generated_answer(5u * 1000 * 1000);
    namespace app = corvane_client::ui::app;
    using GM = app::GraphQLMessage;
    std::vector<double> ms, view_ms;
    std::size_t types = 0;
    for (int run = 0; run < 15; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto model = schema_model_from_introspection_body(body);
        if (!model) {
            std::fprintf(stderr, "failed: %s\n", model.error().to_string().c_str());
            return 1;
        }
        auto explorer = schema_explorer_model(*model, "", model->query_type);
        const auto modelled = std::chrono::steady_clock::now();
        types = explorer.matching.size();
        // The same answer through the tab: the completion, then the view.
        auto tab = app::default_graphql_tab({});
        (void)app::update_graphql_view(tab, GM{GM::Introspect{}});
        auto outcome = std::make_shared<GraphQLIntrospectionOutcome>(GraphQLIntrospectionOutcome{std::move(*model), false});
        (void)app::update_graphql_view(tab, GM{GM::IntrospectionCompleted{std::move(outcome)}});
        auto tree = ui::views::graphql_view::view_graphql(tab, true, 1024, 700);
        const auto viewed = std::chrono::steady_clock::now();
        if (!tree.node()) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(modelled - start).count());
        view_ms.push_back(std::chrono::duration<double, std::milli>(viewed - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(view_ms.begin(), view_ms.end());
    std::printf("introspection answer: %.2f MB, %zu types\n", static_cast<double>(body.size()) / 1e6, types);
    std::printf("answer -> schema model -> explorer: best %.1f ms, median %.1f ms (budget 200 ms)\n", ms.front(),
                ms[ms.size() / 2]);
    std::printf("answer -> tab -> schema panel tree: best %.1f ms, median %.1f ms (budget 200 ms)\n",
                view_ms.front(), view_ms[view_ms.size() / 2]);
    return 0;
}

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "models/variables.hpp"

using namespace corvane_client::models;

namespace {

struct Source {
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<std::string> secret_keys;
};

VariableContext context(std::vector<std::pair<std::string, std::string>> vars, std::vector<std::string> secrets = {}) {
    Source s{std::move(vars), std::move(secrets)};
    return build_variable_context<Source, Source>(&s, nullptr);
}

}  // namespace

TEST(ResolvePlaceholders, Cases) {
    struct Case { std::vector<std::pair<std::string, std::string>> vars; std::vector<std::string> secrets; std::string in, out; };
    const Case cases[] = {
        {{{"a", "1"}}, {}, "x{{a}}y", "x1y"},
        {{}, {}, "{{missing}}", "{{missing}}"},
        {{{"a", "1"}, {" a ", "2"}}, {}, "{{ a }}", "2"},
        {{{"e", ""}}, {}, "k={{e}}", "k="},
        {{{"token", ""}}, {"token"}, "{{token}}", "{{token}}"},
        {{{"a", "1"}}, {}, "{{a", "{{a"},
        {{{"b", "2"}}, {}, "{{a{{b}}", "{{a{{b}}"},
        {{{"{a", "3"}}, {}, "{{{a}}", "3"},
        {{{"", "E"}}, {}, "{{}}", "E"},
        {{{"a", "{{b}}"}, {"b", "2"}}, {}, "{{a}}", "2"},
        {{{"a", "{{a}}"}}, {}, "{{a}}", "{{a}}"},
        {{{"a", "x{{a}}"}}, {}, "{{a}}", "xxxxxxxxxx{{a}}"},
        {{{"a", "{{b}}"}, {"b", "{{a}}"}}, {}, "{{a}}", "{{a}}"},
        {{}, {}, "{{$timestamp}}", "{{$timestamp}}"},
        {{{"a", "1"}}, {}, "{{a}}}}{{", "1}}{{"},
        {{{"a", "1"}}, {}, "no braces {a}", "no braces {a}"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_placeholders(context(c.vars, c.secrets), c.in), c.out) << c.in;
    EXPECT_EQ(resolve_placeholders(VariableContext{}, "{{a}}"), "{{a}}");
}

TEST(ResolvePlaceholders, GrowthIsCapped) {
    // Each pass doubles the text; unbounded, ten passes would give about 64 GiB.
    const std::string seed(64 * 1024, 'x');
    auto ctx = context({{"a", seed + "{{a}}{{a}}"}});
    const std::string out = resolve_placeholders(ctx, "{{a}}");
    EXPECT_LE(out.size(), 5 + kMaxResolvedGrowth);
    EXPECT_GT(out.size(), kMaxResolvedGrowth / 2);
    EXPECT_NE(out.find("{{a}}"), std::string::npos);  // the rest stays unresolved

    // A large value that fits is still inserted whole.
    const std::string big(kMaxResolvedGrowth - 100, 'y');
    EXPECT_EQ(resolve_placeholders(context({{"b", big}}), "<{{b}}>"), "<" + big + ">");
}

TEST(VariableContext, EnvironmentWinsAndSecretsAreCollected) {
    Source collection{{{"a", "c"}, {"tok", "col-secret"}, {"dup", "1"}, {"dup", "2"}}, {"tok", "empty", "missing"}};
    Source environment{{{"a", "e"}, {"tok", "env-value"}, {"empty", ""}, {"same1", "S"}, {"same2", "S"}},
                       {"same1", "same2"}};
    const VariableContext ctx = build_variable_context(&collection, &environment);
    EXPECT_EQ(ctx.variables.at("a"), "e");
    EXPECT_EQ(ctx.variables.at("dup"), "2");
    EXPECT_EQ(ctx.variables.at("tok"), "env-value");
    EXPECT_TRUE(ctx.secret_keys.contains("tok"));
    EXPECT_TRUE(ctx.secret_keys.contains("missing"));
    ASSERT_EQ(ctx.secret_values.size(), 3u);
    EXPECT_EQ(ctx.secret_values[0], "col-secret");  // recorded before the environment replaced it
    EXPECT_EQ(std::count(ctx.secret_values.begin(), ctx.secret_values.end(), "env-value"), 1);
    EXPECT_EQ(std::count(ctx.secret_values.begin(), ctx.secret_values.end(), "S"), 1);

    const VariableContext empty = build_variable_context<Source, Source>(nullptr, nullptr);
    EXPECT_TRUE(empty.variables.empty() && empty.secret_keys.empty() && empty.secret_values.empty());

    VariableContext changed = ctx;
    changed.variables["tok"] = "from-script";
    collect_secret_values(changed);
    EXPECT_EQ(changed.secret_values.size(), 4u);
    EXPECT_EQ(changed.secret_values.back(), "from-script");
}

// A secret variable whose row still holds the stored mark after the
// restore goes in empty and is listed as lost, unless a nearer source (the
// environment) gives the name a value of its own; a use of it is found
// through other variables too.
TEST(VariableContext, ASecretTheStoreLostIsEmptyAndFoundWhereItIsUsed) {
    Source collection{{{"col_tok", "__redacted__"}, {"shadowed", "__redacted__"}, {"plain", "__redacted__"},
                       {"wrapped", "Bearer {{col_tok}}"}},
                      {"col_tok", "shadowed"}};
    Source environment{{{"shadowed", "env-value"}, {"env_tok", "__redacted__"}, {"col_tok_copy", "{{col_tok}}"}},
                       {"env_tok"}};
    const VariableContext ctx = build_variable_context(&collection, &environment);
    EXPECT_EQ(ctx.variables.at("col_tok"), "");
    EXPECT_EQ(ctx.variables.at("env_tok"), "");
    EXPECT_EQ(ctx.variables.at("shadowed"), "env-value");
    EXPECT_EQ(ctx.variables.at("plain"), "__redacted__") << "only a secret variable holds the mark";
    EXPECT_EQ(ctx.lost_secrets.size(), 2u);
    EXPECT_EQ(ctx.secret_values, std::vector<std::string>{"env-value"}) << "the mark is no secret value";

    struct Case { std::string text; std::optional<std::string> lost; };
    const std::vector<Case> cases{
        {"https://h/{{col_tok}}", "col_tok"},
        {"{{env_tok}}", "env_tok"},
        {"{{wrapped}}", "col_tok"},
        {"{{col_tok_copy}}", "col_tok"},
        {"{{shadowed}} {{plain}}", std::nullopt},
        {"no placeholder", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lost_secret_in(ctx, c.text), c.lost) << c.text;

    // A script that sets the variable gives it a value: no longer missing.
    VariableContext set = ctx;
    set.variables["env_tok"] = "from-script";
    EXPECT_EQ(lost_secret_in(set, "{{env_tok}}"), std::nullopt);

    // The collection's lost one given a value by the environment.
    Source given{{{"col_tok", "env-tok"}}, {}};
    EXPECT_FALSE(build_variable_context(&collection, &given).lost_secrets.contains("col_tok"));
}

/*
 * Pins down how script phase results are gathered, turned into text and read back. Phases are
 * merged one after another into the same ScriptOutput, so later expectations depend on what
 * earlier merges left there. The output then passes through its JSON form and through the marked
 * line that carries it among ordinary post-response lines. The last test feeds hand-written JSON
 * to the reader to fix which shapes it takes.
 */
#include "protocols/scripts_output.hpp"

#include <gtest/gtest.h>

using namespace corvane_client;
using namespace corvane_client::protocols;

TEST(ScriptOutput, MergeScrubsEveryTextButNames) {
    // The two-character "ab" must still stand in the merged log, while "s3cret" is replaced.
    const std::vector<std::string> secrets = {"s3cret", "ab"};
    ScriptOutput out;
    ScriptPhaseResult pre;
    pre.logs = {"log s3cret ab"};
    pre.errors = {"err s3cret"};
    pre.variables = {{"s3cret_name", "v=s3cret"}};
    pre.test_results = {{"t s3cret", false, std::string("m s3cret")}, {"ok", true, std::nullopt}};
    // The last argument picks the side: true fills pre_logs and pre_errors here, and the false
    // passed further down sends the failure text to post_errors.
    merge_script_output(out, pre, secrets, true);
    EXPECT_EQ(out.pre_logs, std::vector<std::string>{"log __redacted__ ab"});
    EXPECT_EQ(out.pre_errors, std::vector<std::string>{"err __redacted__"});
    ASSERT_EQ(out.extracted_vars.size(), 1u);
    EXPECT_EQ(out.extracted_vars[0], std::make_pair(std::string("s3cret_name"), std::string("v=__redacted__")));
    ASSERT_EQ(out.test_results.size(), 2u);
    EXPECT_EQ(out.test_results[0], (TestResult{"t __redacted__", false, std::string("m __redacted__")}));
    EXPECT_EQ(out.test_results[1], (TestResult{"ok", true, std::nullopt}));

    // A failed phase adds one scrubbed text and changes nothing else.
    merge_script_output(out, AppResult<ScriptPhaseResult>(err(AppError::validation("bad s3cret"))), secrets, false);
    EXPECT_EQ(out.post_errors, std::vector<std::string>{"Validation error: bad __redacted__"});
    EXPECT_EQ(out.extracted_vars.size(), 1u);
    EXPECT_EQ(out.test_results.size(), 2u);

    // A completed phase without variables empties extracted_vars; tests append.
    ScriptPhaseResult post;
    post.test_results = {{"p", true, std::nullopt}};
    merge_script_output(out, post, secrets, false);
    EXPECT_TRUE(out.extracted_vars.empty());
    EXPECT_EQ(out.test_results.size(), 3u);
}

TEST(ScriptOutput, JsonFormAndLines) {
    ScriptOutput o;
    o.pre_logs = {"a\"b"};
    o.post_logs = {"p"};
    o.extracted_vars = {{"k", "v"}};
    o.test_results = {{"t", true, std::nullopt}, {"f", false, std::string("m")}};
    const std::string json = script_output_to_json(o);
    // Field order and compact spacing are part of the expectation. Variables are written as
    // two-element arrays, and a missing message becomes null instead of being dropped.
    EXPECT_EQ(json,
              R"({"pre_logs":["a\"b"],"pre_errors":[],"post_logs":["p"],"post_errors":[],"extracted_vars":[["k","v"]],)"
              R"("test_results":[{"name":"t","passed":true,"message":null},{"name":"f","passed":false,"message":"m"}]})");
    auto back = parse_script_output_json(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, o);

    auto lines = post_script_lines(o);
    // The pre-request log gets no line of its own and travels inside the JSON, so one post log
    // plus the marked line makes two.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "p");
    EXPECT_EQ(lines[1], "__SCRIPT_OUTPUT__" + json);
    auto read = read_script_line(lines[1]);
    EXPECT_EQ(read.kind, ScriptLine::Kind::Output);
    EXPECT_EQ(read.output, o);
    EXPECT_EQ(read_script_line("p").kind, ScriptLine::Kind::Notice);
    // Once the marker is present, an empty or broken payload is Unreadable and does not fall back
    // to Notice.
    EXPECT_EQ(read_script_line("__SCRIPT_OUTPUT__").kind, ScriptLine::Kind::Unreadable);
    EXPECT_EQ(read_script_line("__SCRIPT_OUTPUT__{bad").kind, ScriptLine::Kind::Unreadable);
    EXPECT_EQ(post_response_notice("x"), "[Post-response] x");
}

TEST(ScriptOutput, ReaderShapes) {
    struct Case { const char* text; bool ok; std::size_t tests; };
    // The object form may omit test_results but not extracted_vars. The array form takes five
    // lists in field order plus an optional sixth for test_results; four or seven fail. A test
    // result written as an array needs both name and passed, and a fourth element is refused.
    const Case cases[] = {
        {R"({"pre_logs":[],"pre_errors":[],"post_logs":[],"post_errors":[],"extracted_vars":[]})", true, 0},
        {R"({"pre_logs":[],"pre_errors":[],"post_logs":[],"post_errors":[],"extracted_vars":[],"x":{"y":1}})", true, 0},
        {R"({"pre_logs":[],"pre_errors":[],"post_logs":[],"post_errors":[]})", false, 0},
        {R"({"pre_logs":[],"pre_logs":[],"pre_errors":[],"post_logs":[],"post_errors":[],"extracted_vars":[]})", false, 0},
        {R"([[],[],[],[],[]])", true, 0},
        {R"([[],[],[],[]])", false, 0},
        {R"([[],[],[],[],[],[["n",true]]])", true, 1},
        {R"([[],[],[],[],[],[["n",true,null,1]]])", false, 0},
        {R"([[],[],[],[],[],[["n"]]])", false, 0},
        {R"([[],[],[],[],[],[],[]])", false, 0},
        {R"([[],[],[],[],[["k","v","w"]]])", false, 0},
        {R"([[],[],[],[],[],[{"name":"n","passed":false}]])", true, 1},
        {R"({"pre_logs":[1],"pre_errors":[],"post_logs":[],"post_errors":[],"extracted_vars":[]})", false, 0},
        {R"({"pre_logs":[],"pre_errors":[],"post_logs":[],"post_errors":[],"extracted_vars":[]} x)", false, 0},
    };
    for (const auto& c : cases) {
        auto r = parse_script_output_json(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (r.ok()) {
            EXPECT_EQ(r->test_results.size(), c.tests) << c.text;
            // No accepted row carries a message, so leaving it out must read as nullopt, not as an
            // empty string.
            for (const auto& t : r->test_results) EXPECT_FALSE(t.message.has_value());
        }
    }
}

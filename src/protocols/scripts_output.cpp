/*
 * Gathers what the script phases of a send produced into one record, scrubs secret values from its
 * texts, and carries it as a single marked JSON line among ordinary text lines. Each phase's
 * outcome is merged into the same ScriptOutput, which is then written behind the marker; the line
 * reader looks for that marker to tell the record from plain notices. The codecs at the end fix
 * the JSON form for both directions, so a key changed in a write must change in its read too.
 */
#include "protocols/scripts_output.hpp"

#include <fmt/format.h>

#include "common/redact.hpp"

namespace corvane_client::protocols {

// Call it once per phase, pre-request first, on the same `output`. Logs, errors and tests add up
// over the calls. A failed outcome adds just its error text, so variables and tests merged earlier
// stay.
void merge_script_output(ScriptOutput& output, const AppResult<ScriptPhaseResult>& outcome,
                         std::span<const std::string> secrets, bool is_pre_request) {
    auto& logs = is_pre_request ? output.pre_logs : output.post_logs;
    auto& errors = is_pre_request ? output.pre_errors : output.post_errors;
    auto scrub = [&](std::string_view text) { return redact::scrub_secret_values(text, secrets); };

    if (!outcome) {
        errors.push_back(scrub(outcome.error().to_string()));
        return;
    }
    const ScriptPhaseResult& result = *outcome;
    for (const auto& line : result.logs) logs.push_back(scrub(line));
    for (const auto& line : result.errors) errors.push_back(scrub(line));
    // The variables are replaced, not added to: the post-response phase starts from those the
    // pre-request phase left, so its map already holds them. If the first gives a=1 and the second
    // a=2 and b=3, the list ends as a=2, b=3; appending would list `a` twice.
    output.extracted_vars.clear();
    output.extracted_vars.reserve(result.variables.size());
    for (const auto& [name, value] : result.variables) output.extracted_vars.emplace_back(name, scrub(value));
    for (const auto& test : result.test_results) {
        TestResult t;
        // A script can build a test's name or message from variable values, so both are scrubbed
        // like the logs.
        t.name = scrub(test.name);
        t.passed = test.passed;
        if (test.message) t.message = scrub(*test.message);
        output.test_results.push_back(std::move(t));
    }
}

std::string script_output_to_json(const ScriptOutput& output) { return json::to_text(output); }

json::JResult<ScriptOutput> parse_script_output_json(std::string_view text) {
    return json::from_text<ScriptOutput>(text);
}

std::string script_output_line(const ScriptOutput& output) {
    // The writer replaces invalid UTF-8 rather than failing, so the JSON is
    // always written; the bare marker would stand for a failed write.
    return std::string(kScriptOutputMarker) + script_output_to_json(output);
}

// The record comes last, after the plain logs, and holds those logs again: two logs give three
// lines.
std::vector<std::string> post_script_lines(const ScriptOutput& output) {
    std::vector<std::string> lines;
    lines.reserve(output.post_logs.size() + 1);
    for (const auto& line : output.post_logs) lines.push_back(line);
    lines.push_back(script_output_line(output));
    return lines;
}

ScriptLine read_script_line(std::string_view line) {
    ScriptLine out;
    // The size test sends a line shorter than the marker to Notice.
    if (line.size() >= kScriptOutputMarker.size() && line.substr(0, kScriptOutputMarker.size()) == kScriptOutputMarker) {
        auto parsed = parse_script_output_json(line.substr(kScriptOutputMarker.size()));
        if (parsed) {
            out.kind = ScriptLine::Kind::Output;
            out.output = std::move(*parsed);
        } else {
            // Kept apart from Notice, so the caller can tell a damaged record from ordinary text.
            out.kind = ScriptLine::Kind::Unreadable;
        }
        return out;
    }
    out.kind = ScriptLine::Kind::Notice;
    return out;
}

std::string post_response_notice(std::string_view line) { return fmt::format("[Post-response] {}", line); }

}  // namespace corvane_client::protocols

namespace corvane_client::json {

using protocols::ScriptOutput;
using protocols::TestResult;

JResult<TestResult> Codec<TestResult>::read(const Value& v) {
    TestResult out;
    RecordReader r(v, "struct TestResult", {"name", "passed", "message"});
    r.required("name", out.name);
    r.required("passed", out.passed);
    // May be missing in both forms; null reads as absent.
    r.custom("message", false, [&](const Value& fv) -> std::optional<Error> {
        auto m = Codec<std::optional<std::string>>::read(fv);
        if (!m) return std::move(m).error();
        out.message = std::move(*m);
        return std::nullopt;
    });
    // Field errors surface here, so `out` counts as read only once finish() reports none.
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<TestResult>::write(Writer& w, const TestResult& t) {
    w.begin_object();
    w.key("name").string(t.name);
    w.key("passed").boolean(t.passed);
    w.key("message");
    // An absent message is written as null, which reads back as absent.
    if (t.message) w.string(*t.message); else w.null();
    w.end_object();
}

JResult<ScriptOutput> Codec<ScriptOutput>::read(const Value& v) {
    ScriptOutput out;
    RecordReader r(v, "struct ScriptOutput",
                   {"pre_logs", "pre_errors", "post_logs", "post_errors", "extracted_vars", "test_results"});
    r.required("pre_logs", out.pre_logs);
    r.required("pre_errors", out.pre_errors);
    r.required("post_logs", out.post_logs);
    r.required("post_errors", out.post_errors);
    r.required("extracted_vars", out.extracted_vars);
    // The one field a record may lack; the list then stays empty.
    r.defaulted("test_results", out.test_results);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<ScriptOutput>::write(Writer& w, const ScriptOutput& o) {
    w.begin_object();
    w.key("pre_logs");
    json::write(w, o.pre_logs);
    w.key("pre_errors");
    json::write(w, o.pre_errors);
    w.key("post_logs");
    json::write(w, o.post_logs);
    w.key("post_errors");
    json::write(w, o.post_errors);
    w.key("extracted_vars");
    json::write(w, o.extracted_vars);
    w.key("test_results");
    json::write(w, o.test_results);
    w.end_object();
}

}  // namespace corvane_client::json

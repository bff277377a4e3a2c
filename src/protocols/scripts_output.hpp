// What the scripts of one send did: the result of one phase, the per-send
// script output with every text scrubbed of the send's secret values, its
// JSON form and the script output line that carries it to the request tab.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "protocols/scripts_vars.hpp"

namespace corvane_client::protocols {

struct TestResult {
    std::string name;
    bool passed = false;
    std::optional<std::string> message;  // absent for a passed test
    bool operator==(const TestResult&) const = default;
};

// The result of one successful script phase.
struct ScriptPhaseResult {
    std::vector<std::string> logs;
    std::vector<std::string> errors;
    std::vector<TestResult> test_results;
    VariableMap variables;  // the phase's complete variable set
};

struct ScriptOutput {
    std::vector<std::string> pre_logs;
    std::vector<std::string> pre_errors;
    std::vector<std::string> post_logs;
    std::vector<std::string> post_errors;
    std::vector<std::pair<std::string, std::string>> extracted_vars;
    std::vector<TestResult> test_results;
    bool operator==(const ScriptOutput&) const = default;
};

// The marker that starts a script output line.
inline constexpr std::string_view kScriptOutputMarker = "__SCRIPT_OUTPUT__";

// Files one phase's outcome into `output`, scrubbing every text (not the
// variable names) of `secrets`. Never fails.
void merge_script_output(ScriptOutput& output, const AppResult<ScriptPhaseResult>& outcome,
                         std::span<const std::string> secrets, bool is_pre_request);

// Compact JSON form.
std::string script_output_to_json(const ScriptOutput& output);
json::JResult<ScriptOutput> parse_script_output_json(std::string_view text);

// The lines a post-response send hands back: a copy of every post_logs
// entry, then the script output line (the marker and the record's JSON).
std::vector<std::string> post_script_lines(const ScriptOutput& output);
std::string script_output_line(const ScriptOutput& output);

// How the request tab takes one of those lines.
struct ScriptLine {
    enum class Kind {
        Output,      // a script output line that was read: replaces the tab's record
        Unreadable,  // a script output line that did not read: ignored
        Notice,      // any other line: shown as "[Post-response] {}"
    };
    Kind kind = Kind::Notice;
    std::optional<ScriptOutput> output;
};
ScriptLine read_script_line(std::string_view line);
// "[Post-response] {}" with the line.
std::string post_response_notice(std::string_view line);

}  // namespace corvane_client::protocols

namespace corvane_client::json {
template <> struct Codec<protocols::TestResult> {
    static JResult<protocols::TestResult> read(const Value& v);
    static void write(Writer& w, const protocols::TestResult& t);
};
template <> struct Codec<protocols::ScriptOutput> {
    static JResult<protocols::ScriptOutput> read(const Value& v);
    static void write(Writer& w, const protocols::ScriptOutput& o);
};
}  // namespace corvane_client::json

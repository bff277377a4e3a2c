// The script phases of one send: the pre-request phase (may change the
// request) and the post-response phase (reads the response). A phase runs
// its JavaScript text in a fresh sandbox when the text is JavaScript, or its
// declarative step list otherwise, never both.
//
// The runners block their thread for the whole run; a JavaScript run keeps
// its engine on that thread. The stack budget of a run is counted from the
// caller's position, so the thread needs that much stack (1 MiB by default)
// and some to spare: the default 8 MiB of a pool thread is ample.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "models/request.hpp"
#include "models/variables.hpp"
#include "protocols/script_engine.hpp"
#include "protocols/scripts_output.hpp"
#include "protocols/scripts_pm.hpp"
#include "protocols/scripts_records.hpp"
#include "protocols/scripts_steps.hpp"
#include "protocols/scripts_vars.hpp"

namespace corvane_client::protocols {

// The limits of one JavaScript run. `memory_bytes` bounds the engine's
// heap; `state_bytes` bounds what the pm functions store outside it (logs,
// tests, errors, variables, request edits) beyond what the run was seeded
// with. Passing either ends the run with the script error of an exhausted
// memory limit.
struct SandboxLimits {
    std::size_t memory_bytes = 64u * 1024 * 1024;
    std::size_t state_bytes = 16u * 1024 * 1024;
    std::size_t stack_bytes = 1024u * 1024;
    std::chrono::milliseconds time{5000};
};

struct PreRequestResult {
    ScriptPhaseResult result;
    std::uint64_t delay_ms = 0;  // how long the caller waits before sending
};

// False for blank text, for text made only of "//" comment lines and for a
// JSON list of steps; true otherwise.
bool is_javascript_source(std::string_view text);

// Removes the unsafe globals and evaluates `code` as a strict global script.
AppResult<void> evaluate_script(script_engine::Context& context, std::string_view code);

AppResult<PreRequestResult> run_pre_request_scripts(const RequestScripts& scripts, models::HttpRequest& request,
                                                    models::VariableContext& variables,
                                                    const SandboxLimits& limits = {});
AppResult<ScriptPhaseResult> run_post_response_scripts(const RequestScripts& scripts,
                                                       const models::HttpResponse& response,
                                                       models::VariableContext& variables,
                                                       const SandboxLimits& limits = {});

// The phase's failures in one line ("a; b; t: assertion failed"), or none.
std::optional<std::string> script_failure_summary(const ScriptPhaseResult& result);

}  // namespace corvane_client::protocols

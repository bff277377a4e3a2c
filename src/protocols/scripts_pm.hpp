// The `pm` object of JavaScript scripts: the request, the response, the
// variables, logs, tests and `pm.expect`, backed by one shared ScriptState.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "models/request.hpp"
#include "protocols/script_engine.hpp"
#include "protocols/scripts_output.hpp"
#include "protocols/scripts_vars.hpp"

namespace corvane_client::protocols {

// What the native pm functions read and change during one run.
struct ScriptState {
    std::vector<std::string> logs;
    std::vector<std::string> errors;
    std::vector<TestResult> tests;
    std::string url;
    std::string method;
    models::HeaderList headers;
    std::optional<std::string> body;
    VariableMap variables;
};

// The state behind its mutex, shared by the runner and every native function.
struct SharedScriptState {
    std::mutex mutex;
    ScriptState state;
};

// A non-empty text of RFC 9110 token characters.
bool is_http_token(std::string_view text);

// Builds `pm` on the context's global object. `response` is used only when
// `is_post_response` is set. Failures are AppError::Http naming the step.
AppResult<void> install_pm_api(script_engine::Context& context, const std::shared_ptr<SharedScriptState>& state,
                               bool is_post_response, const models::HttpResponse* response);

}  // namespace corvane_client::protocols

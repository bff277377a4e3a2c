// What each declarative step does before the request is sent and after its
// response has arrived.
#pragma once

#include <string>
#include <vector>

#include "common/app_error.hpp"
#include "models/request.hpp"
#include "protocols/scripts_records.hpp"
#include "protocols/scripts_vars.hpp"

namespace corvane_client::protocols {

// The working state of one step-list run.
struct ScriptRunContext {
    std::vector<std::string> logs;
    std::vector<std::string> errors;
    VariableMap variables;
};

// The phase-independent steps (variables, logs, transforms, Base64,
// digests): true when handled, false when the phase has to handle the step.
AppResult<bool> run_transform_action(const ScriptAction& action, ScriptRunContext& ctx);

// One step of the pre-request list, applied to the request being prepared.
AppResult<void> run_pre_request_action(const ScriptAction& action, models::HttpRequest& request,
                                       ScriptRunContext& ctx);

// One step of the post-response list, reading the response.
AppResult<void> run_post_response_action(const ScriptAction& action, const models::HttpResponse& response,
                                         ScriptRunContext& ctx);

// Removes every header whose name equals `name` ignoring ASCII case.
void remove_headers_ignore_case(models::HeaderList& headers, std::string_view name);

// Digests as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

}  // namespace corvane_client::protocols

// The `pm` object of JavaScript scripts: the request, the response, the
// variables, logs, tests and `pm.expect`, backed by one shared ScriptState.
#pragma once

#include <cstddef>
#include <limits>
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

// How much the pm functions may store during one run. The engine's memory
// limit does not see the state above, so every function that stores text
// charges its estimated size here first and refuses the change when the
// state would grow past its seed by more than the limit; from then on
// every storing function refuses.
class StateBudget {
public:
    // Counts the seed as held and allows `limit` bytes more.
    void start(const ScriptState& seed, std::size_t limit);
    // Takes `add` bytes where `release` bytes go; false when that would pass
    // the limit (nothing is taken, and the budget counts as exceeded).
    bool charge(std::size_t add, std::size_t release = 0);
    void release(std::size_t bytes);
    bool exceeded() const { return exceeded_; }

    // The estimated heap use of one stored text, list entry or map entry.
    static std::size_t text(std::string_view t) { return t.size(); }
    static std::size_t entry(std::size_t bytes) { return bytes + kEntryOverhead; }
    static std::size_t of(const ScriptState& s);

private:
    static constexpr std::size_t kEntryOverhead = 64;
    std::size_t held_ = 0;
    std::size_t cap_ = std::numeric_limits<std::size_t>::max();
    bool exceeded_ = false;
};

// The state behind its mutex, shared by the runner and every native function.
struct SharedScriptState {
    std::mutex mutex;
    ScriptState state;
    StateBudget budget;
};

// What a pm function throws when the state budget is exceeded: an error
// that scripts cannot catch, so the run ends.
inline constexpr std::string_view kStateBudgetMessage =
    "out of memory: the script's logs, tests, errors, variables and request edits passed their limit";

// Builds `pm` on the context's global object. `response` is used only when
// `is_post_response` is set. Failures are AppError::Http naming the step.
AppResult<void> install_pm_api(script_engine::Context& context, const std::shared_ptr<SharedScriptState>& state,
                               bool is_post_response, const models::HttpResponse* response);

// The two steps of install_pm_api, for a sandbox made before its response
// is known: `pm` with every member but the response (an undefined
// pm.response in its place when `response_slot` is set) and pm.expect; then
// the response's snapshot as pm.response.
AppResult<script_engine::Value> install_pm_object(script_engine::Context& context,
                                                  const std::shared_ptr<SharedScriptState>& state, bool response_slot);
AppResult<void> install_pm_response(script_engine::Context& context, const script_engine::Value& pm,
                                    const models::HttpResponse& response);

}  // namespace corvane_client::protocols

// The collection runner: every saved request of one collection sent one
// after another through the same execution road as the command line
// (`execute_request`: scripts, tests, redirects, retries, cookies, secret
// scrubbing), one pass or fail result per request, an optional delay
// between requests and an optional stop at the first failure.
//
// The pieces, for the runner's handler and panel:
// - the panel state (`CollectionRunState`) and the slice of the window
//   state the runner owns (`CollectionRunnerSlot`), changed by
//   `update_collection_runner`, which also says what to do with the
//   running task's handle;
// - the preparation (`prepare_run_requests`, which reads the credential
//   store and so runs off the window's thread, and `run_variable_context`);
// - the run itself (`run_collection_task`), which owns everything it uses
//   and reports only through the message sink it is given;
// - the lines, progress and summary the panel shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/blocking_pool.hpp"
#include "common/out_of_line.hpp"
#include "common/result.hpp"
#include "models/request_config.hpp"
#include "models/variables.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "services/saved_request.hpp"

namespace corvane_client::services {

struct CollectionRunResult {
    std::string name;
    std::string method;  // as saved
    std::string url;     // as saved (placeholders unresolved), credentials redacted
    std::optional<std::uint16_t> status;  // none: no response was received
    std::uint64_t duration_ms = 0;
    std::optional<std::string> error;
    bool passed = false;  // status 200..299 and no error
    std::int32_t request_id = 0;
    bool operator==(const CollectionRunResult&) const = default;
};

struct CollectionRunState {
    std::string collection_name;
    std::vector<persistence::CollectionRequest> requests;  // run order
    std::vector<CollectionRunResult> results;              // entry i belongs to request i
    std::string delay_text = "0";
    std::uint64_t current_index = 0;  // results so far: the running request
    std::uint64_t total = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::int32_t collection_id = 0;
    bool running = true;
    bool stopped = false;
    bool stop_on_failure = false;
    // The requests are being prepared (their secrets read from the
    // credential store) before the first is sent.
    bool preparing = false;
};

// A request's draft and scripts, or the display text of why it could not
// be prepared.
using PreparedRunRequest = Result<SavedRequestDraft, std::string>;

// The runner panel's message; the variant's order is the tag order.
struct CollectionRunnerMessage {
    struct Start {
        std::string collection_name;
        std::vector<persistence::CollectionRequest> requests;
        std::int32_t collection_id = 0;
    };
    struct Result { CollectionRunResult result; std::uint64_t run_id = 0; };
    struct Finished { std::uint64_t run_id = 0; };
    struct SetStopOnFailure { bool on = false; };
    struct SetDelay { std::string text; };
    struct Stop {};
    struct Close {};
    // The run's requests prepared off the window's thread, one entry per
    // request of the run `run_id`.
    struct Prepared {
        std::uint64_t run_id = 0;
        std::shared_ptr<const std::vector<PreparedRunRequest>> requests;
    };
    using Value = std::variant<Start, Result, Finished, SetStopOnFailure, SetDelay, Stop, Close, Prepared>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(CollectionRunnerMessage);
    CORVANE_DECLARE_COPY_MEMBERS(CollectionRunnerMessage);  // defined in collection_runner.cpp
};

struct RunSettings {
    std::string delay_text = "0";
    bool stop_on_failure = false;
};

// The delay text and stop-on-failure flag of a run, shared between the
// panel (which writes them on every edit) and the running task (which reads
// them before each decision), so that a change made while the run goes on
// applies from the next request.
class RunSettingsCell {
public:
    explicit RunSettingsCell(RunSettings initial = {}) : value_(std::move(initial)) {}
    RunSettings get() const;
    void set_delay_text(std::string text);
    void set_stop_on_failure(bool on);

private:
    mutable std::mutex mutex_;
    RunSettings value_;
};
using SharedRunSettings = std::shared_ptr<RunSettingsCell>;

// The window state the runner owns: the panel state (`collection_runner`,
// absent while no panel exists), whether the panel is shown
// (`runner_visible`) and the run whose messages are accepted
// (`active_run_id`). The abort handle of the running task stays with the
// caller, told what to do with it by `RunnerUpdate`.
struct CollectionRunnerSlot {
    std::optional<CollectionRunState> state;
    bool visible = false;
    std::optional<std::uint64_t> active_run_id;
    // What the run started by the last Start reads; SetDelay and
    // SetStopOnFailure write it together with the panel state.
    SharedRunSettings settings;
};

struct RunnerUpdate {
    enum class Task : std::uint8_t {
        Keep,     // leave the held handle alone
        Release,  // the run is over: drop the handle without aborting
        Abort,    // abort the running task (if any) and drop the handle
    };
    Task task = Task::Keep;
    // Start: the id of the new run, taken from the counter; the caller aborts
    // the old task first, then prepares the requests and starts the run with
    // this id and the slot's `settings`.
    std::optional<std::uint64_t> start_run_id;
};

// Applies one message. `next_request_id` is the window's counter of sends
// and runs; Start takes the run id from it. Result and Finished of another
// run than the active one, and SetDelay, SetStopOnFailure and Result
// without a panel, change nothing.
RunnerUpdate update_collection_runner(CollectionRunnerSlot& slot, const CollectionRunnerMessage& message,
                                      std::uint64_t& next_request_id);

// ---- preparation ----------------------------------------------------

// One entry per request, in order: the saved request turned into a draft
// over the global settings, its secrets restored from the credential store.
std::vector<PreparedRunRequest> prepare_run_requests(SecretStore& store,
                                                     const std::vector<persistence::CollectionRequest>& requests,
                                                     const models::RequestConfig& global);

// The run's variables: the first loaded collection with that id (none when
// not loaded) under the active environment (none when no environment is
// active).
models::VariableContext run_variable_context(const std::vector<persistence::Collection>& collections,
                                             std::int32_t collection_id,
                                             const std::optional<persistence::Environment>& active_environment);

// ---- the run ----------------------------------------------------------------------------

// Milliseconds between requests: an optional "+" then ASCII digits only,
// within 64 bits; anything else is 0.
std::uint64_t parse_run_delay(std::string_view text);
bool run_result_passed(const std::optional<std::uint16_t>& status, const std::optional<std::string>& error);

// Delivers one message of the run to the main thread, waiting while the
// receiver is busy or full; false once the receiving side is gone.
using RunMessageSink = std::function<boost::asio::awaitable<bool>(CollectionRunnerMessage)>;

// One run: for each request in order, assemble its draft against the
// variables (which scripts may change for the requests after it), execute
// it with a client cache and a cookie jar of the run's own, and send its
// Result; then Finished. Stops early when the sink is gone or, with
// stop-on-failure, after the first failed result. The settings are read
// after each result. `prepared` holds one entry per request. The script
// phases run on `pool`, which outlives the run.
boost::asio::awaitable<void> run_collection_task(BlockingPool& pool, std::vector<persistence::CollectionRequest> requests,
                                                 std::vector<PreparedRunRequest> prepared,
                                                 models::VariableContext variables, SharedRunSettings settings,
                                                 RunMessageSink sink, std::uint64_t max_body_size,
                                                 std::uint64_t run_id);

// ---- what the panel shows -----------------------------------------------------------------

enum class RunLineStatus : std::uint8_t { Passed, Failed, Running, Skipped, Pending };

// The status of request i: its result's pass or fail; otherwise running
// when it is the current one of a running run, skipped once stopped, else
// pending.
RunLineStatus run_line_status(const CollectionRunState& state, std::size_t index);
// "Pass", "Fail", "...", "Skip", "---".
std::string_view run_line_label(RunLineStatus status);
// The glyph names: "circle-check", "circle-x", "loader", "ban", "circle".
std::string_view run_line_icon(RunLineStatus status);
// The result's status code in decimal, or "ERR" without one.
std::string run_result_status_text(const CollectionRunResult& result);
// The bar's value (results / total, 0 for no requests, at most 1) and its
// "{}/{}" text.
double run_progress(const CollectionRunState& state);
std::string run_progress_text(const CollectionRunState& state);
// Empty while running; otherwise "Total: {}  Passed: {}  Failed: {}".
std::string run_summary_text(const CollectionRunState& state);

}  // namespace corvane_client::services

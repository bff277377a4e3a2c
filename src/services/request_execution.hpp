// Request execution: one assembled request carried through its whole life —
// secret values collected, pre-request script phase, checks before sending,
// client from the cache, optional delay, send, post-response script phase —
// with every error text that may carry request data scrubbed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/app_error.hpp"
#include "common/blocking_pool.hpp"
#include "common/url.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "models/request.hpp"
#include "models/variables.hpp"
#include "common/redact.hpp"
#include "models/request_secrets.hpp"
#include "protocols/scripts.hpp"
#include "protocols/scripts_output.hpp"
#include "protocols/scripts_records.hpp"

namespace corvane_client::services {

inline constexpr std::string_view kInvalidUrlMessage = "Enter a valid HTTP or HTTPS URL";
inline constexpr std::string_view kRedactedQueryMessage = "Replace the redacted query value before sending";
inline constexpr std::string_view kUnresolvedAuthMessage = "Resolve the authentication credentials before sending";
inline constexpr std::string_view kUnresolvedHeaderMessage = "Resolve the credential headers before sending";
inline constexpr std::string_view kMissingFileMessage = "Select the local files for this multipart request";
inline constexpr std::string_view kPreRequestWorkerStopped = "Pre-request script worker stopped";
inline constexpr std::string_view kPostResponseWorkerStopped = "Post-response script worker stopped";

struct ExecutionOutcome {
    models::HttpRequest request;    // as sent: after the pre-request phase
    models::HttpResponse response;  // as received
    std::vector<std::string> secret_values;
    std::optional<std::string> post_response_failure;  // scrubbed
};

// The request editor's request around its pre-request phase.
struct PreparedRequest {
    models::HttpRequest request;
    models::VariableContext variables;
    protocols::RequestScripts scripts;
    protocols::ScriptOutput script_output;
    std::vector<std::string> secret_values;
    std::uint64_t pre_request_delay_ms = 0;
};

struct PostResponseWork {
    models::VariableContext variables;
    AppResult<protocols::ScriptPhaseResult> result;
};

// A request built from the command line's values alone (quick) goes as it
// was given: no checks before sending, and a client that cannot be built
// is reported with its own error (it names settings, never request values).
struct ExecutionOptions {
    bool literal_request = false;
    // The caller's own work, run once on the client's strand while the
    // answer is awaited (see http_client::send_request); not at all when
    // the request never goes out.
    std::function<void()> while_waiting;
};

// The whole road of one request. Variables change only with a phase that
// completes without failure. The script phases run on `pool`.
boost::asio::awaitable<AppResult<ExecutionOutcome>> execute_request(
    BlockingPool& pool, models::HttpRequest request, protocols::RequestScripts scripts, models::VariableContext& variables,
    http_client::ClientCache& clients, cookie::SharedJar jar, std::uint64_t max_body_size,
    ExecutionOptions options = {});

// The checks before sending; the first failure is a Validation error with one
// of the five fixed texts.
AppResult<void> validate_request_before_send(const models::HttpRequest& request);
// The values to scrub: extra values, auth secrets, credential header values,
// sensitive query values, proxy and URL passwords; no empty texts, longest
// first (stable), each once.
std::vector<std::string> collect_request_secrets(const models::HttpRequest& request,
                                                 const std::vector<std::string>& extra);
// The secret values of a run of many requests (a collection run): those of
// its variables and of every request the run has sent so far, so that what
// one request brings back (a cookie, an echo) is scrubbed of the secrets of
// the requests before it. Longest first, each once, no empty texts.
class RunSecrets {
public:
    explicit RunSecrets(std::span<const std::string> initial = {}) { add(initial); }
    void add(std::span<const std::string> values);
    const std::vector<std::string>& values() const { return values_; }

private:
    std::vector<std::string> values_;
};
// The error with its cause scrubbed; its kind (what failed: the transport,
// the database, a check) stays, and so does the prefix that names it.
AppError scrub_error_message(AppError error, std::span<const std::string> secrets);
using models::proxy_secret_values;
using redact::url_password_secrets;
using url::append_query_param;
using url::query_params_from_url;

// ---- the steps of a send ---------------------------------------------------------------
// `execute_request` runs them in this order; the request editor runs the
// same steps from tasks of its own, around a send whose response it streams.

// Whether the scripts hold a phase: a JavaScript text, or at least one step.
bool has_pre_request_phase(const protocols::RequestScripts& scripts);
bool has_post_response_phase(const protocols::RequestScripts& scripts);

// An assembled request with what its phases start from: the values to
// scrub (`collect_request_secrets` of the request, with the variables'
// secret values as extra values), an empty script output and no delay.
PreparedRequest prepare_request(models::HttpRequest request, models::VariableContext variables,
                                protocols::RequestScripts scripts);

// The pre-request phase on the prepared request and variables (both
// changed in place). The values to scrub that they hold afterwards are
// appended to the prepared list, unsorted; a phase that ran keeps its
// delay. Blocking: run it on the pool. The phase's own result comes back.
AppResult<protocols::ScriptPhaseResult> run_pre_request_phase(PreparedRequest& prepared);

// How a prepared request travels: the client, the shared cookie jar, the
// body limit and, for a streamed send, where its events go.
struct SendRoute {
    http_client::HttpClient client;
    cookie::SharedJar jar;
    std::uint64_t max_body_size = 0;
    std::optional<http_client::ResponseStreamSender> stream;
    std::function<void()> while_waiting;
};

// Waits `delay_ms` on the runtime's timer, then `send_request`; its error
// comes back through `scrub_error_message` with `secrets`.
boost::asio::awaitable<AppResult<models::HttpResponse>> send_prepared_request(models::HttpRequest request,
                                                                              std::uint64_t delay_ms,
                                                                              std::span<const std::string> secrets,
                                                                              SendRoute route);

// The post-response phase on `pool`, over the response and the variables
// given (copies of the caller's); none when the job did not deliver.
boost::asio::awaitable<std::optional<PostResponseWork>> run_post_response_phase(BlockingPool& pool,
                                                                                protocols::RequestScripts scripts,
                                                                                models::HttpResponse response,
                                                                                models::VariableContext variables);

// The request editor's pre-request job: the phase, its result merged into
// the prepared script output (scrubbed); a failed phase stops the send
// through that output, never through an error.
PreparedRequest pre_request_worker(PreparedRequest prepared);
// The post-response phase itself, on the calling thread.
PostResponseWork post_response_worker(protocols::RequestScripts scripts, models::HttpResponse response,
                                      models::VariableContext variables);

// Runs `work` on the pool and resumes on the caller's executor; none when
// the work threw.
template <class T>
boost::asio::awaitable<std::optional<T>> run_blocking(BlockingPool& pool, std::function<T()> work);

namespace detail {
boost::asio::awaitable<bool> run_blocking_erased(BlockingPool& pool, std::function<void()> work);
}

template <class T>
boost::asio::awaitable<std::optional<T>> run_blocking(BlockingPool& pool, std::function<T()> work) {
    std::optional<T> out;
    std::function<void()> erased = [&out, work = std::move(work)]() { out.emplace(work()); };
    const bool ok = co_await detail::run_blocking_erased(pool, std::move(erased));
    if (!ok) co_return std::nullopt;
    co_return std::move(out);
}

}  // namespace corvane_client::services

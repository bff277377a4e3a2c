/*
 * Carries a request from its assembled form to a response, with the blocking script phases run on
 * a pool and the network part awaited on the caller's executor. The list of secret values is
 * gathered before the first phase and grows after each one, so that error texts can be scrubbed of
 * what a script brought in. Variables travel as copies and are written back to the caller when a
 * phase succeeds. The single steps are free functions, which execute_request chains and other
 * callers can run on their own.
 */
#include "services/request_execution.hpp"

#include <algorithm>
#include <chrono>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/blocking_pool.hpp"
#include "common/helpers.hpp"
#include "common/text.hpp"
#include "common/redact.hpp"
#include "common/url.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

namespace asio = boost::asio;

namespace {

// One job handed to the pool and its way back: once the job is done, the
// pool thread posts the caller's resumption to the caller's executor,
// which sleeps in its wait for events meanwhile.
template <class Handler, class Guard>
struct PoolHandoff {
    PoolHandoff(Handler h, Guard g) : handler(std::move(h)), guard(std::move(g)) {}
    Handler handler;
    // Counts as outstanding work on the caller's executor, so its context does not run dry and
    // stop while the job is still on the pool.
    Guard guard;
    std::function<void()> spent;  // the job, freed on the caller's thread
    bool ok = true;

    // What the caller's thread allocated for the job is freed there too,
    // not on the pool thread while that thread allocates.
    static void resume(std::shared_ptr<PoolHandoff> self) {
        auto ex = self->guard.get_executor();
        asio::post(ex, [self]() mutable {
            // The job goes before the caller resumes: it may refer to objects in the caller's
            // coroutine frame, such as the result slot of run_blocking, and resuming can end that
            // frame.
            self->spent = nullptr;
            std::move(self->handler)(self->ok);
        });
    }
};

// Turns a pool job into an asio operation that completes with one bool, true when the job returned
// and false when it threw. The token decides how the caller waits; here it is awaited as a
// coroutine.
template <class Token>
auto async_run_on_pool(BlockingPool& pool, std::function<void()> work, Token&& token) {
    return asio::async_initiate<Token, void(bool)>(
        [&pool](auto handler, std::function<void()> job) {
            auto home = asio::get_associated_executor(handler);
            auto guard = asio::make_work_guard(home);
            // The pool takes copyable jobs; the completion handler is not.
            using Handoff = PoolHandoff<decltype(handler), decltype(guard)>;
            auto state = std::make_shared<Handoff>(std::move(handler), std::move(guard));
            pool.submit([state, job = std::move(job)]() mutable {
                bool ok = true;
                // An exception must not leave the job on the pool thread. It is reduced to false,
                // so its text is lost and the caller has to supply a message of its own.
                try {
                    job();
                } catch (...) {
                    ok = false;
                }
                state->ok = ok;
                // Handed over before the resumption is posted, since the caller's thread clears it
                // from there.
                state->spent = std::move(job);
                Handoff::resume(std::move(state));
            });
        },
        token, std::move(work));
}

// A header counts as a credential when its name is known as sensitive or when the request's own
// config lists it, compared without regard to ASCII case.
bool is_credential_header(const models::HttpRequest& request, std::string_view name) {
    if (redact::is_sensitive_header(name)) return true;
    for (const auto& listed : request.config.secret_header_names)
        if (text::iequals_ascii(listed, name)) return true;
    return false;
}

// A placeholder counts anywhere in the value, as in "Bearer {{token}}", while the redaction marker
// has to be the whole value.
bool unresolved(std::string_view value) {
    return value.find("{{") != std::string_view::npos || value == redact::kRedacted;
}

// Looks at the secret part of each auth kind. For Basic and Digest the user name is checked as
// well, but for a placeholder alone. Kinds not listed here count as resolved.
bool auth_unresolved(const models::Auth& auth) {
    using A = models::Auth;
    if (const auto* b = auth.get<A::BearerToken>()) return unresolved(b->token);
    if (const auto* b = auth.get<A::Basic>())
        return b->user.find("{{") != std::string::npos || unresolved(b->pass);
    if (const auto* d = auth.get<A::Digest>())
        return d->user.find("{{") != std::string::npos || unresolved(d->pass);
    if (const auto* k = auth.get<A::ApiKey>()) return unresolved(k->value);
    if (const auto* o = auth.get<A::OAuth2>()) return unresolved(o->config->access_token);
    return false;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// The pre-request job of `execute_request`: the prepared request after the
// phase, and the phase's result.
struct PreRequestRun {
    PreparedRequest prepared;
    AppResult<protocols::ScriptPhaseResult> phase;
};

}  // namespace

namespace detail {
// The part of run_blocking that does not depend on the result type. Being no template, it keeps
// the asio machinery in this source file, while the header's template just wraps the job and its
// result slot.
boost::asio::awaitable<bool> run_blocking_erased(BlockingPool& pool, std::function<void()> work) {
    co_return co_await async_run_on_pool(pool, std::move(work), asio::use_awaitable);
}
}  // namespace detail

AppResult<void> validate_request_before_send(const models::HttpRequest& request) {
    auto parsed = url::Url::parse(request.url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
        return err(AppError::validation(std::string(kInvalidUrlMessage)));
    if (parsed->query()) {
        // Compares the decoded value as a whole, so a=__redacted__ stops the send and
        // a=x__redacted__ does not.
        for (const auto& [name, value] : url::form_urlencoded_parse(*parsed->query()))
            if (value == redact::kRedacted) return err(AppError::validation(std::string(kRedactedQueryMessage)));
    }
    if (request.auth && auth_unresolved(*request.auth))
        return err(AppError::validation(std::string(kUnresolvedAuthMessage)));
    for (const auto& [name, value] : request.headers)
        if (is_credential_header(request, name) && unresolved(value))
            return err(AppError::validation(std::string(kUnresolvedHeaderMessage)));
    for (const auto& field : request.multipart_fields) {
        // Gives null for a field that is no file, so text fields pass; a file field needs a path,
        // but whether the file exists is not checked here.
        const auto* file = std::get_if<models::MultipartValue::File>(&field.value.value);
        if (file && file->path.empty()) return err(AppError::validation(std::string(kMissingFileMessage)));
    }
    return {};
}

std::vector<std::string> collect_request_secrets(const models::HttpRequest& request,
                                                 const std::vector<std::string>& extra) {
    std::vector<std::string> all = extra;
    if (request.auth) append(all, auth_secret_values(*request.auth));
    for (const auto& [name, value] : request.headers)
        if (is_credential_header(request, name)) append(all, redact::header_secret_values(name, value));
    for (auto& [name, value] : url::query_params_from_url(request.url))
        if (redact::is_sensitive_param_name(name)) all.push_back(std::move(value));
    append(all, models::proxy_secret_values(request.config));
    // The URL's own credentials, also in the Basic form they take when
    // they are sent.
    append(all, redact::user_info_secrets(request.url));

    std::erase_if(all, [](const std::string& s) { return s.empty(); });
    // Longest first matters when one secret contains another: with "abc" replaced before "abcdef",
    // the text "abcdef" would keep its "def". Equal lengths stay in the order they were gathered.
    std::stable_sort(all.begin(), all.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<std::string> out;
    out.reserve(all.size());
    // Keeps the first of equal values and so preserves the sorted order.
    for (auto& s : all)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    return out;
}

void RunSecrets::add(std::span<const std::string> values) {
    for (const auto& value : values) {
        if (value.empty() || std::find(values_.begin(), values_.end(), value) != values_.end()) continue;
        // After every value at least as long: the longest are replaced first.
        const auto at = std::find_if(values_.begin(), values_.end(),
                                     [&](const std::string& held) { return held.size() < value.size(); });
        values_.insert(at, value);
    }
}

AppError scrub_error_message(AppError error, std::span<const std::string> secrets) {
    return error.with_cause(redact::scrub_secret_values(error.cause(), secrets));
}

bool has_pre_request_phase(const protocols::RequestScripts& scripts) {
    return protocols::is_javascript_source(scripts.js_pre_request) || !scripts.pre_request.empty();
}

bool has_post_response_phase(const protocols::RequestScripts& scripts) {
    return protocols::is_javascript_source(scripts.js_post_response) || !scripts.post_response.empty();
}

PreparedRequest prepare_request(models::HttpRequest request, models::VariableContext variables,
                                protocols::RequestScripts scripts) {
    // Must come before the return, which moves the request and the variables away.
    std::vector<std::string> secrets = collect_request_secrets(request, variables.secret_values);
    return PreparedRequest{std::move(request), std::move(variables), std::move(scripts), {}, std::move(secrets), 0};
}

AppResult<protocols::ScriptPhaseResult> run_pre_request_phase(PreparedRequest& prepared) {
    auto result = protocols::run_pre_request_scripts(prepared.scripts, prepared.request, prepared.variables);
    // Done before the result is checked: a failed script may already have put new secrets into the
    // request or variables, and its error text is scrubbed with this list. Values known from
    // before can appear a second time.
    append(prepared.secret_values, collect_request_secrets(prepared.request, prepared.variables.secret_values));
    if (!result) return err(std::move(result).error());
    prepared.pre_request_delay_ms = result->delay_ms;
    return std::move(result->result);
}

// The secrets are a view, not a copy, so the caller's list has to stay alive and unchanged until
// this coroutine has finished.
boost::asio::awaitable<AppResult<models::HttpResponse>> send_prepared_request(models::HttpRequest request,
                                                                              std::uint64_t delay_ms,
                                                                              std::span<const std::string> secrets,
                                                                              SendRoute route) {
    if (delay_ms > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, capped_wait(delay_ms));
        co_await timer.async_wait(asio::use_awaitable);
    }
    auto sent = co_await http_client::send_request(std::move(request), std::move(route.client), route.max_body_size,
                                                   std::move(route.stream), std::move(route.jar),
                                                   std::move(route.while_waiting));
    if (!sent) co_return err(scrub_error_message(std::move(sent).error(), secrets));
    co_return sent;
}

boost::asio::awaitable<std::optional<PostResponseWork>> run_post_response_phase(BlockingPool& pool,
                                                                                protocols::RequestScripts scripts,
                                                                                models::HttpResponse response,
                                                                                models::VariableContext variables) {
    // The job owns all it works on, so the pool thread shares no data with the caller. It moves
    // its captures out when called and therefore can run just once.
    std::function<PostResponseWork()> work = [scripts = std::move(scripts), response = std::move(response),
                                              variables = std::move(variables)]() mutable {
        return post_response_worker(std::move(scripts), std::move(response), std::move(variables));
    };
    co_return co_await run_blocking<PostResponseWork>(pool, std::move(work));
}

PreparedRequest pre_request_worker(PreparedRequest prepared) {
    auto phase = run_pre_request_phase(prepared);
    // Passes on the phase whether it succeeded or failed, together with the secrets as they stand
    // after it, which run_pre_request_phase has already extended.
    protocols::merge_script_output(prepared.script_output, phase, prepared.secret_values, true);
    return prepared;
}

PostResponseWork post_response_worker(protocols::RequestScripts scripts, models::HttpResponse response,
                                      models::VariableContext variables) {
    auto result = protocols::run_post_response_scripts(scripts, response, variables);
    // The variables come back even with a failed result: the caller decides whether to adopt them
    // and needs their secret values to scrub the failure text.
    return PostResponseWork{std::move(variables), std::move(result)};
}

// The pool, variables and client cache are references held across suspensions, so they must
// outlive the returned awaitable. The caller's variables may change at two points, after each
// phase that succeeds.
boost::asio::awaitable<AppResult<ExecutionOutcome>> execute_request(
    BlockingPool& pool, models::HttpRequest request, protocols::RequestScripts scripts, models::VariableContext& variables,
    http_client::ClientCache& clients, cookie::SharedJar jar, std::uint64_t max_body_size, ExecutionOptions options) {
    PreparedRequest working = prepare_request(std::move(request), variables, std::move(scripts));

    if (has_pre_request_phase(working.scripts)) {
        // Works on a copy of the prepared request; the frame's own one is replaced when the job
        // delivers.
        std::function<PreRequestRun()> work = [prepared = working]() mutable {
            auto phase = run_pre_request_phase(prepared);
            return PreRequestRun{std::move(prepared), std::move(phase)};
        };
        auto done = co_await run_blocking<PreRequestRun>(pool, std::move(work));
        if (!done) co_return err(AppError::runtime(std::string(kPreRequestWorkerStopped)));
        // Taken over before the phase is checked, so that the scrubbing below knows the secrets
        // the script added.
        working = std::move(done->prepared);
        if (!done->phase) co_return err(scrub_error_message(std::move(done->phase).error(), working.secret_values));
        // A phase can complete and still report a failed script. That ends the run before anything
        // is sent, and before the caller's variables are touched.
        if (auto summary = protocols::script_failure_summary(*done->phase))
            co_return err(AppError::validation(redact::scrub_secret_values(*summary, working.secret_values)));
        variables = std::move(working.variables);
    }

    // Checked after the pre-request phase, because a script may have filled in a placeholder or
    // changed the URL, headers or auth.
    if (!options.literal_request) {
        if (auto valid = validate_request_before_send(working.request); !valid) co_return err(std::move(valid).error());
    }

    // Also uses the request as the phase left it, so the client fits the config that is really
    // sent.
    auto client = http_client::get_or_create_http_client(working.request.config, clients);
    if (!client) {
        if (options.literal_request) co_return err(std::move(client).error());
        co_return err(scrub_error_message(std::move(client).error(), working.secret_values));
    }

    SendRoute route{std::move(*client), std::move(jar), max_body_size, std::nullopt, std::move(options.while_waiting)};
    // The request is copied here because the outcome returns it as sent. The secrets are lent from
    // this frame, which stays alive during the wait.
    auto sent = co_await send_prepared_request(working.request, working.pre_request_delay_ms, working.secret_values,
                                               std::move(route));
    if (!sent) co_return err(std::move(sent).error());

    std::optional<std::string> failure;
    if (has_post_response_phase(working.scripts)) {
        // The response and variables are copied into the phase: the response is still needed for
        // the outcome, and the caller's variables must survive a failure.
        auto done = co_await run_post_response_phase(pool, std::move(working.scripts), *sent, variables);
        if (!done) co_return err(AppError::runtime(std::string(kPostResponseWorkerStopped)));
        // Comes before the failure texts below are built, since they may quote secrets the phase
        // has set.
        append(working.secret_values, done->variables.secret_values);
        if (!done->result) {
            // From here a failing script no longer fails the request: the response has arrived, so
            // the text goes into the outcome beside it and the caller's variables stay as they
            // were.
            failure = redact::scrub_secret_values(done->result.error().to_string(), working.secret_values);
        } else if (auto summary = protocols::script_failure_summary(*done->result)) {
            failure = redact::scrub_secret_values(*summary, working.secret_values);
        } else {
            variables = std::move(done->variables);
        }
    }

    // The secret values go along so that the caller can scrub what it shows or keeps of the
    // response. After a phase they are no longer sorted by length and may repeat.
    ExecutionOutcome outcome{std::move(working.request), std::move(*sent), std::move(working.secret_values),
                             std::move(failure)};
    co_return outcome;
}

}  // namespace corvane_client::services

// The collection command: every saved request of one collection in tree
// order, progress on standard error, one report at the end.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <ostream>

#include "cli/runner.hpp"
#include "common/helpers.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "persistence/database_collections.hpp"
#include "common/redact.hpp"
#include "services/request_execution.hpp"

namespace corvane_client::cli {

namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kLongestDelayMs = 9'000'000'000'000ULL;  // about 285 years

AppResult<std::int32_t> choose_collection(const persistence::Database& db, const CollectionCommand& command) {
    if (command.id) return *command.id;
    if (!command.name) return err(AppError::validation("Either --id or --name must be provided"));
    auto found = persistence::find_collection_id_by_name(db, *command.name);
    if (!found) return err(std::move(found).error());
    if (!*found) return err(AppError::parse("Collection '" + *command.name + "' not found"));
    return **found;
}

CliRunResult failed_record(const persistence::CollectionRequest& saved, const AppError& error) {
    CliRunResult record;
    record.success = false;
    record.request.method = saved.method;
    record.request.url = redact::redact_url(saved.url, false);
    record.error = error.to_string();
    record.duration_ms = 0;
    return record;
}

// The counts of a finished run.
struct RunTally {
    std::size_t passed = 0, failed = 0, pending = 0, total = 0;
};

AppResult<void> write_report(const std::vector<CliRunResult>& results, const RunTally& tally, OutputFormat format,
                             CliOutput& output) {
    if (format == OutputFormat::Json) {
        json::Writer w(2);
        w.begin_object();
        w.key("failed").uinteger(tally.failed);
        w.key("passed").uinteger(tally.passed);
        w.key("pending").uinteger(tally.pending);
        w.key("results").begin_array();
        for (const auto& record : results) write_run_result(w, record, MemberOrder::Sorted);
        w.end_array();
        w.key("total").uinteger(tally.total);
        w.end_object();
        output.out << w.text() << "\n" << std::flush;
        return {};
    }
    if (format == OutputFormat::Csv) {
        std::ostream& out = output.out;
        out << "method,url,status,success,duration_ms,error\n";
        for (const auto& r : results) {
            out << csv_field(r.request.method) << ',' << csv_field(r.request.url) << ','
                << (r.response ? std::to_string(r.response->status) : std::string()) << ','
                << (r.success ? "true" : "false") << ',' << r.duration_ms << ',' << csv_field(r.error.value_or(""))
                << '\n';
            if (!out) return err(AppError::io("Failed to write the CSV report"));
        }
        out.flush();
        if (!out) return err(AppError::io_system(std::make_error_code(std::errc::io_error)));
    }
    return {};
}

}  // namespace

asio::awaitable<AppResult<void>> run_collection_cli(CliState& state, CollectionCommand command) {
    auto chosen = choose_collection(state.ctx.db, command);
    if (!chosen) co_return err(std::move(chosen).error());
    const std::int32_t collection_id = *chosen;

    auto listed = persistence::list_requests_in_tree_order(state.ctx.db, collection_id);
    if (!listed) co_return err(std::move(listed).error());
    const auto saved_requests = std::move(*listed);
    if (saved_requests.empty()) co_return err(AppError::validation("Collection has no requests to run"));

    auto context = services::load_cli_variable_context(state.ctx.db, *state.ctx.secrets, collection_id, state.environment);
    if (!context) co_return err(std::move(context).error());

    // One fresh client cache and cookie jar for the whole run.
    http_client::ClientCache clients;
    auto jar = cookie::make_shared_jar();
    std::vector<CliRunResult> results;
    results.reserve(saved_requests.size());
    const std::size_t total = saved_requests.size();
    std::size_t passed = 0;

    for (std::size_t i = 0; i < total; ++i) {
        const auto& saved = saved_requests[i];
        // One write per line: standard error is unbuffered.
        const std::string progress = "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + saved.method +
                                     " " + redact::scrub_secret_values(saved.name, context->secret_values) + "\n";
        state.output.err << progress << std::flush;

        CliRunResult record;
        auto prepared = prepare_saved_request(state, saved, *context);
        if (!prepared) {
            record = failed_record(saved, prepared.error());
        } else {
            // Each request starts from the collection's variables.
            models::VariableContext variables = *context;
            auto executed =
                co_await services::execute_request(state.ctx.pool, std::move(prepared->request),
                                                   std::move(prepared->scripts), variables, clients, jar,
                                                   state.max_body_size);
            record = executed ? executed_record(*executed) : failed_record(saved, executed.error());
        }

        if (state.format == OutputFormat::Text) print_run_result(record, state.format, state.output);
        const bool ok = record.success;
        if (ok) ++passed;
        results.push_back(std::move(record));
        if (!ok && command.stop_on_failure) break;
        if (command.delay > 0 && i + 1 < total) {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            // Clamped so that the steady clock's nanoseconds cannot overflow.
            timer.expires_after(std::chrono::milliseconds(std::min<std::uint64_t>(command.delay, kLongestDelayMs)));
            auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)ec;
        }
    }

    const RunTally tally{passed, results.size() - passed, total - results.size(), total};
    state.output.err << ("Passed: " + std::to_string(tally.passed) + ", failed: " + std::to_string(tally.failed) +
                         ", pending: " + std::to_string(tally.pending) + "\n")
                     << std::flush;
    if (auto written = write_report(results, tally, state.format, state.output); !written)
        co_return err(std::move(written).error());
    if (tally.failed > 0)
        co_return err(
            AppError::validation("Collection run failed: " + std::to_string(tally.failed) + " request(s) failed"));
    co_return AppResult<void>{};
}

}  // namespace corvane_client::cli

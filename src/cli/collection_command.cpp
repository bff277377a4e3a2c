// The collection command: every saved request of one collection in tree
// order, progress on standard error, one report at the end.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/progress_lines.hpp"
#include "cli/report_spool.hpp"
#include "cli/runner.hpp"
#include "cli/terminal_text.hpp"
#include "cli/termination.hpp"
#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "persistence/collection_bulk.hpp"
#include "persistence/database_collections.hpp"
#include "common/redact.hpp"
#include "services/request_execution.hpp"
#include "services/saved_request.hpp"

namespace corvane_client::cli {

namespace asio = boost::asio;

namespace {

AppResult<std::int32_t> choose_collection(const services::AppContext& ctx, const CollectionCommand& command) {
    if (command.id) return *command.id;
    if (!command.name) return err(AppError::validation("Either --id or --name must be provided"));
    auto found = persistence::find_collection_id_by_name(ctx.db, *command.name);
    if (!found)
        return err(database_step_failure(ctx, "Failed to look up collection '" + terminal_line(*command.name) + "' in",
                                         std::move(found).error()));
    if (!*found) return err(AppError::parse("Collection '" + text::echoed_value(*command.name) + "' not found"));
    return **found;
}

CliRunResult failed_record(std::string method, std::string url, const AppError& error,
                           const services::RunSecrets& secrets) {
    CliRunResult record;
    record.success = false;
    record.request.method = std::move(method);
    record.request.url = redact::scrub_secret_values(url, secrets.values());
    record.error = redact::scrub_secret_values(error.to_string(), secrets.values());
    record.duration_ms = 0;
    return record;
}

// A saved request made ready to send, with what its progress line and a
// failure's record need of the row, and the variables it starts from.
struct SavedPreparation {
    std::string method, name, url;
    AppResult<services::PreparedSavedRequest> prepared;
    models::VariableContext variables;
};

// The counts of a finished run.
struct RunTally {
    std::size_t passed = 0, failed = 0, pending = 0, total = 0;
};

// The report's members before "results" and its array up to the first
// item, as the report's writer puts them.
json::Writer report_head(const RunTally& tally) {
    json::Writer w(2);
    w.begin_object();
    w.key("failed").uinteger(tally.failed);
    w.key("passed").uinteger(tally.passed);
    w.key("pending").uinteger(tally.pending);
    w.key("results").begin_array();
    return w;
}

// The results as the report's writer puts them into its array, one after
// the other through one writer: the comma before every result after the
// first, the line break and indent before each, then the record.
class ReportItems {
public:
    // The head's own text is dropped: the report writes it at the end, with
    // the counts.
    ReportItems() : w_(report_head(RunTally{})) { (void)w_.take(); }

    std::string item(const CliRunResult& record) {
        write_run_result(w_, record, MemberOrder::Sorted);
        return w_.take();
    }

private:
    json::Writer w_;
};

std::string csv_row(const CliRunResult& r) {
    return csv_field(r.request.method) + ',' + csv_field(r.request.url) + ',' +
           (r.response ? std::to_string(r.response->status) : std::string()) + ',' + (r.success ? "true" : "false") +
           ',' + std::to_string(r.duration_ms) + ',' + csv_field(r.error.value_or("")) + '\n';
}

AppResult<void> write_report(ReportSpool& results, std::size_t count, const RunTally& tally, OutputFormat format,
                             CliOutput& output) {
    if (format == OutputFormat::Json) {
        json::Writer w = report_head(tally);
        output.out << w.text();
        if (auto copied = results.copy_to(output.out); !copied) return copied;
        // The rest as the writer ends it: the array's closing line depends
        // on whether it had items.
        if (count > 0) w.raw("");
        const std::size_t before_end = w.text().size();
        w.end_array();
        w.key("total").uinteger(tally.total);
        w.end_object();
        output.out << std::string_view(w.text()).substr(before_end) << "\n" << std::flush;
        return {};
    }
    if (format == OutputFormat::Csv) {
        std::ostream& out = output.out;
        out << "method,url,status,success,duration_ms,error\n";
        if (auto copied = results.copy_to(out); !copied) return copied;
        if (!out.flush()) return err(standard_output_failure());
    }
    return {};
}

}  // namespace

asio::awaitable<AppResult<void>> run_collection_cli(CliState& state, CollectionCommand command) {
    auto chosen = choose_collection(state.ctx, command);
    if (!chosen) co_return err(std::move(chosen).error());
    const std::int32_t collection_id = *chosen;
    const std::string read_requests_step = "Failed to read the requests of collection " + std::to_string(collection_id) + " from";

    auto listed = persistence::list_request_ids_in_tree_order(state.ctx.db, collection_id);
    if (!listed) co_return err(database_step_failure(state.ctx, read_requests_step, std::move(listed).error()));
    const std::vector<std::int32_t> ids = std::move(*listed);
    if (ids.empty()) co_return err(AppError::validation("Collection has no requests to run"));

    // The credentials of each batch of saved requests are asked for together.
    services::SecretSnapshot secrets(*state.ctx.secrets);
    auto context = services::load_cli_variable_context(state.ctx.db, secrets, collection_id, state.environment);
    if (!context) co_return err(database_step_failure(state.ctx, kReadVariablesStep, std::move(context).error()));

    // What a request brings back may hold the secrets of any request before
    // it (a server that puts a token into a cookie the next one sends): every
    // result is scrubbed of all the secrets the run has held so far.
    services::RunSecrets run_secrets(context->secret_values);

    // One fresh client cache and cookie jar for the whole run.
    http_client::ClientCache clients;
    auto jar = cookie::make_shared_jar();
    // The text form prints each result as it comes and keeps only the
    // counts; the reports keep their results' finished text.
    ReportSpool report;
    ReportItems items;
    // A terminal gets each progress line as it comes. So does a pipe or a
    // file while warnings or more are logged: a log line would otherwise come
    // before the progress line of its own request (no error is logged on
    // this road). Only the reports gather them: the text form writes its
    // results to standard output in between.
    ProgressLines progress(state.output.err, state.format != OutputFormat::Text && isatty(STDERR_FILENO) == 0 &&
                                                 !log::any_enabled(log::Level::Warn));
    // A report's result goes into it while the next request's answer is
    // awaited: that work then overlaps the server's instead of adding to
    // the wait. It goes in as soon as the next request ends without having
    // gone out, and at the end of the run, so the order stays.
    std::optional<CliRunResult> unreported;
    auto report_held = [&] {
        if (!unreported) return;
        report.append(state.format == OutputFormat::Json ? items.item(*unreported) : csv_row(*unreported));
        unreported.reset();
    };
    // A saved row moves into its prepared request (its body may be large);
    // its method, name and URL stay for its progress line and a failure's
    // record. Each request starts from the collection's variables. Nothing
    // is prepared ahead while warnings are logged: their lines would come
    // before the last request's own.
    const bool prepare_ahead = !log::any_enabled(log::Level::Warn);
    auto prepare_row = [&](persistence::CollectionRequest& row) {
        return SavedPreparation{row.method, row.name, row.url,
                                prepare_saved_request(state, secrets, std::move(row), *context), *context};
    };
    std::size_t ran = 0;
    const std::size_t total = ids.size();
    std::size_t passed = 0;
    bool stopped = false;

    // The saved requests are read a batch at a time.
    auto reader = persistence::CollectionRequestReader::prepare(state.ctx.db);
    if (!reader) co_return err(database_step_failure(state.ctx, read_requests_step, std::move(reader).error()));
    constexpr std::size_t kBatch = persistence::CollectionRequestReader::kBatch;
    for (std::size_t first = 0; first < total && !stopped; first += kBatch) {
        const auto batch_ids = std::span<const std::int32_t>(ids).subspan(first, std::min(kBatch, total - first));
        auto batch = reader->read(batch_ids);
        if (!batch) co_return err(database_step_failure(state.ctx, read_requests_step, std::move(batch).error()));
        secrets.prefetch(services::saved_requests_secret_accounts(*batch));
        // The rows come in the order of the ids; an id without one was
        // deleted after the list was read (by the window, say). It could
        // not be sent, so it counts as failed, not as pending.
        std::vector<persistence::CollectionRequest*> rows(batch_ids.size(), nullptr);
        for (std::size_t k = 0, next_row = 0; k < batch_ids.size(); ++k)
            if (next_row < batch->size() && (*batch)[next_row].id == batch_ids[k]) rows[k] = &(*batch)[next_row++];
        // The next request of the batch, prepared while an answer is awaited.
        std::optional<SavedPreparation> ahead;
        for (std::size_t k = 0; k < batch_ids.size(); ++k) {
            const std::int32_t id = batch_ids[k];
            std::optional<SavedPreparation> made;
            if (ahead) made = std::move(ahead);
            else if (rows[k]) made = prepare_row(*rows[k]);
            ahead.reset();
            const std::size_t i = ran;
            const std::string what =
                made ? terminal_line(made->method + " " + redact::scrub_secret_values(made->name, run_secrets.values()))
                     : "request " + std::to_string(id);
            progress.line("[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + what + "\n");

            CliRunResult record;
            if (!made) {
                record = failed_record("", "", request_not_found(id), run_secrets);
            } else if (!made->prepared) {
                record = failed_record(made->method, redact::redact_url(made->url, false), made->prepared.error(),
                                       run_secrets);
            } else {
                auto& prepared = made->prepared;
                // Its warnings come after the request's progress line.
                if (std::any_of(prepared->request.headers.begin(), prepared->request.headers.end(),
                                [](const auto& h) { return http_client::is_body_framing_header(h.first); }))
                    progress.flush();
                drop_body_framing_headers(prepared->request, state.output);
                // Known before the send, so that a send that fails half
                // way (after a redirect that set a cookie) still counts.
                run_secrets.add(services::collect_request_secrets(prepared->request, {}));
                // While the answer is awaited: the last result into the
                // report, and the next request of the batch prepared (it
                // depends on nothing this one changes, and nothing of it is
                // seen before its turn).
                auto while_waiting = [&] {
                    report_held();
                    if (prepare_ahead && k + 1 < batch_ids.size() && rows[k + 1]) ahead = prepare_row(*rows[k + 1]);
                };
                services::ExecutionOptions options;
                options.while_waiting = std::ref(while_waiting);
                auto executed = co_await services::execute_request(
                    state.ctx.pool, std::move(prepared->request), std::move(prepared->scripts), made->variables,
                    clients, jar, state.max_body_size, std::move(options));
                if (executed) {
                    run_secrets.add(executed->secret_values);
                    record = executed_record(std::move(*executed), state.output, run_secrets.values());
                } else {
                    record = failed_record(made->method, redact::redact_url(made->url, false), executed.error(),
                                           run_secrets);
                }
            }

            const bool ok = record.success;
            if (state.format == OutputFormat::Text) {
                print_run_result(record, state.format, state.output);
                // An answer whose post-response script failed prints as any
                // other answer; the failure itself goes on an error line of
                // its own, so that the text form shows why the request failed.
                if (record.response && record.error)
                    state.output.err << ("Error: " + terminal_line(*record.error) + "\n") << std::flush;
            } else {
                report_held();
                unreported = std::move(record);
            }
            if (ok) ++passed;
            ++ran;
            if (!ok && command.stop_on_failure) {
                stopped = true;
                break;
            }
            if (command.delay > 0 && i + 1 < total) {
                asio::steady_timer timer(co_await asio::this_coro::executor);
                timer.expires_after(capped_wait(command.delay));
                auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                (void)ec;
            }
        }
    }

    report_held();
    progress.flush();
    const RunTally tally{passed, ran - passed, total - ran, total};
    state.output.err << ("Passed: " + std::to_string(tally.passed) + ", failed: " + std::to_string(tally.failed) +
                         ", pending: " + std::to_string(tally.pending) + "\n")
                     << std::flush;
    if (auto written = write_report(report, ran, tally, state.format, state.output); !written)
        co_return err(std::move(written).error());
    if (tally.failed > 0)
        co_return err(
            AppError::validation("Collection run failed: " + std::to_string(tally.failed) + " request(s) failed"));
    co_return AppResult<void>{};
}

}  // namespace corvane_client::cli

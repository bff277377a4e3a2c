// The console mode: the prepared state every command works from, the six
// commands, and the process entry that parses, runs and exits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "cli/command_line.hpp"
#include "cli/run_result.hpp"
#include "common/app_error.hpp"
#include "models/request.hpp"
#include "models/variables.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/app_context.hpp"
#include "services/request_execution.hpp"
#include "services/saved_request_sending.hpp"

namespace corvane_client::cli {

// The three network options of the command line; each only ever sets a value.
struct CliOverrides {
    std::optional<std::uint64_t> timeout;  // seconds
    bool insecure = false;
    bool retry_non_idempotent = false;
};

void apply_cli_overrides(models::RequestConfig& config, const CliOverrides& overrides);

// What start-up prepares, lent to the command.
struct CliState {
    services::AppContext& ctx;  // the database, the credential store, the blocking pool
    models::RequestConfig base_config;  // global settings, proxy secrets restored, overrides applied
    std::uint64_t max_body_size = 0;
    OutputFormat format = OutputFormat::Text;
    std::optional<std::string> environment;
    CliOverrides overrides;
    CliOutput& output;
    // Why the proxy credentials of the global settings could not be read
    // (a locked credential store): every request that would go with the
    // global settings (quick's, and saved ones without settings of their
    // own) stops with it before it goes out; the others are sent.
    std::optional<AppError> base_config_failure = std::nullopt;
    // The global settings mark their proxy password as stored, and the store
    // has no entry for it: those requests stop the same way, each with
    // missing_credential_error.
    bool global_proxy_password_lost = false;
};

// The database file of the command line: --database ("~/" expanded), else
// the window's own file.
AppResult<std::filesystem::path> cli_database_path(const Cli& cli);

// Runs the credential migrations, reads the global settings and runs the
// command, on the context the entry opened (cli_database_path).
boost::asio::awaitable<AppResult<void>> run_cli(services::AppContext& ctx, Cli cli, CliOutput& output);

// "~/x" and "~\x" below the user's home folder; every other text unchanged.
std::filesystem::path expand_database_path(std::string_view text);

// ---- commands ---------------------------------------------------------------

boost::asio::awaitable<AppResult<void>> run_saved_request(CliState& state, RunCommand command);
boost::asio::awaitable<AppResult<void>> run_quick_request(CliState& state, QuickCommand command);
boost::asio::awaitable<AppResult<void>> run_collection_cli(CliState& state, CollectionCommand command);
AppResult<void> cli_list(const services::AppContext& ctx, const std::string& type,
                         std::optional<std::int32_t> collection_id, CliOutput& output);
AppResult<void> cli_export_collection(services::AppContext& ctx, std::int32_t collection_id,
                                      const std::optional<std::string>& output_path, CliOutput& output);
AppResult<void> cli_import_collection(services::AppContext& ctx, const std::filesystem::path& file,
                                      const std::optional<std::string>& name, CliOutput& output);

// ---- helpers of run and collection ---------------------------------------------

// services::prepare_saved_request over the state's base settings, with the
// command-line overrides on the draft's settings, its credentials from
// `store`. The saved request's body moves into the prepared request. A
// request that uses the global settings fails with base_config_failure.
AppResult<services::PreparedSavedRequest> prepare_saved_request(const CliState& state, services::SecretStore& store,
                                                                persistence::CollectionRequest saved,
                                                                const models::VariableContext& context);

// Takes the Content-Length and Transfer-Encoding headers out of the
// request (the engine writes them from the body), with a warning on
// standard error for each.
void drop_body_framing_headers(models::HttpRequest& request, CliOutput& output);

// The record of an executed request; a post-response failure fails it
// whatever the status. Its headers are those that went on the wire; each
// one left out or changed there gets a warning on standard error.
CliRunResult executed_record(services::ExecutionOutcome executed, CliOutput& output);
// The same, every text scrubbed of `secrets` (those of a whole run) rather
// than of the request's own.
CliRunResult executed_record(services::ExecutionOutcome executed, CliOutput& output,
                             std::span<const std::string> secrets);

// IO error "Failed to write standard output: the output is incomplete".
AppError standard_output_failure();

// Parse error "Request with ID {} not found": the saved request has no row.
AppError request_not_found(std::int32_t id);

// A failure of the database after the open, named by its step and the file
// as a failure of the open is: Database "{step} {file}: {cause}", `step`
// ending with the word before the file ("Failed to list the collections
// of"). An error of another kind (the credential store's, say) comes back
// as it is.
AppError database_step_failure(const services::AppContext& ctx, std::string_view step, AppError error);

// The step of reading the variables of a run (its collection's and its
// environment's).
inline constexpr std::string_view kReadVariablesStep = "Failed to read the collection and environment variables from";

// "name:value" split at the first colon, both parts trimmed; none without a
// colon or with an empty name.
std::optional<std::pair<std::string, std::string>> parse_header_arg(std::string_view text);

// ---- process entry ----------------------------------------------------------------

// Window mode without arguments (`run_window` gives its exit status),
// console mode with any argument; returns the exit status.
int program_entry(int argc, char** argv, const std::function<int()>& run_window);

}  // namespace corvane_client::cli

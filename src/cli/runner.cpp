// Start-up of the console mode and the process entry.
#include "cli/runner.hpp"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "cli/terminal_text.hpp"
#include "cli/termination.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http_client/client.hpp"
#include "persistence/global_config_store.hpp"
#include "services/global_proxy_secrets.hpp"
#include "services/secret_migrations.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::cli {

namespace asio = boost::asio;

void apply_cli_overrides(models::RequestConfig& config, const CliOverrides& overrides) {
    if (overrides.timeout) config.timeout = models::Duration{*overrides.timeout, 0};
    if (overrides.insecure) config.tls.verify_ssl = false;
    if (overrides.retry_non_idempotent) config.retry.allow_non_idempotent = true;
}

namespace {

std::optional<std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
}

}  // namespace

std::filesystem::path expand_database_path(std::string_view text) {
    if (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\')) {
        if (auto home = home_folder()) return std::filesystem::path(*home + std::string(text.substr(1)));
    }
    return std::filesystem::path(std::string(text));
}

AppResult<std::filesystem::path> cli_database_path(const Cli& cli) {
    if (!cli.database) return persistence::database_path();
    // The option names a file. SQLite would take these names for a
    // database that lives only as long as the process (or, for the empty
    // one, in a temporary file): a command would report writes that
    // nothing keeps.
    const std::string& name = *cli.database;
    if (name.empty()) return err(AppError::validation("--database names no file: the path is empty"));
    if (name == ":memory:" || name.starts_with("file:"))
        return err(AppError::validation("--database takes the path of a file, not the SQLite name '" +
                                        text::echoed_value(name) + "' (write ./" + text::echoed_value(name) +
                                        " for a file of that name)"));
    return expand_database_path(name);
}

asio::awaitable<AppResult<void>> run_cli(services::AppContext& ctx, Cli cli, CliOutput& output) {
    const persistence::Database& db = ctx.db;
    const auto migrations = services::run_credential_migrations(db, *ctx.secrets);
    if (services::command_line_migration_notice(migrations))
        output.err << database_step_failure(ctx, "Failed to move the saved credentials to the credential store from",
                                            migrations.auth.error())
                          .to_string()
                   << "\n"
                   << std::flush;

    auto global = persistence::load_global_config(db);
    auto proxy = services::restore_global_proxy_credentials(db, *ctx.secrets, global.request_config);
    const CliOverrides overrides{cli.timeout, cli.insecure, cli.retry_non_idempotent};
    apply_cli_overrides(global.request_config, overrides);

    CliState state{ctx,       std::move(global.request_config), global.max_body_size, cli.format, cli.environment,
                   overrides, output,                           std::move(proxy.failure), proxy.password_lost};

    auto& command = cli.command.value;
    const bool sends = std::holds_alternative<RunCommand>(command) || std::holds_alternative<CollectionCommand>(command) ||
                       std::holds_alternative<QuickCommand>(command);
    if (std::holds_alternative<QuickCommand>(command) && state.global_proxy_password_lost)
        co_return err(services::global_proxy_password_missing_error());
    if (sends && state.base_config_failure) {
        // A request built from the command line always goes with the global
        // settings; of the saved ones, only those that use them stop.
        if (std::holds_alternative<QuickCommand>(command)) co_return err(std::move(*state.base_config_failure));
        output.err << ("Warning: the credentials of the global proxy setting could not be read; requests that use "
                       "the global network settings are not sent: " +
                       terminal_line(state.base_config_failure->to_string()) + "\n")
                   << std::flush;
    }
    if (auto* run = std::get_if<RunCommand>(&command)) {
        RunCommand c = std::move(*run);
        co_return co_await run_saved_request(state, std::move(c));
    }
    if (auto* collection = std::get_if<CollectionCommand>(&command)) {
        CollectionCommand c = std::move(*collection);
        co_return co_await run_collection_cli(state, std::move(c));
    }
    if (auto* quick = std::get_if<QuickCommand>(&command)) {
        QuickCommand c = std::move(*quick);
        co_return co_await run_quick_request(state, std::move(c));
    }
    if (auto* list = std::get_if<ListCommand>(&command)) co_return cli_list(ctx, list->type, list->collection, output);
    if (auto* exporter = std::get_if<ExportCommand>(&command))
        co_return cli_export_collection(ctx, exporter->id, exporter->output, output);
    const auto& importer = std::get<ImportCommand>(command);
    co_return cli_import_collection(ctx, importer.file, importer.name, output);
}

namespace {

AppResult<void> run_console(Cli cli) {
    CliOutput output{std::cout, std::cerr};
    std::optional<asio::thread_pool> runtime;
    try {
        // One thread: a command sends one request at a time, and its
        // blocking work goes to the pool; more threads would only hand each
        // socket event from one to the other.
        runtime.emplace(1);
    } catch (const std::exception& e) {
        return err(AppError::runtime(std::string("Failed to create the asynchronous runtime: ") + e.what()));
    }
    // A command that sends sets up the HTTP library on the runtime's thread
    // while this one opens the database.
    const auto& command = cli.command.value;
    if (std::holds_alternative<RunCommand>(command) || std::holds_alternative<CollectionCommand>(command) ||
        std::holds_alternative<QuickCommand>(command))
        asio::post(runtime->get_executor(), [] { http_client::prepare_http_library(); });
    auto path = cli_database_path(cli);
    if (!path) return err(std::move(path).error());
    // The one context of this run; it goes before the runtime stops.
    auto ctx = services::open_app_context(*path, services::make_secret_service_store(), runtime->get_executor());
    if (!ctx) return err(std::move(ctx).error());
    std::promise<AppResult<void>> done;
    auto result = done.get_future();
    asio::co_spawn(runtime->get_executor(), run_cli(**ctx, std::move(cli), output),
                   [&done](std::exception_ptr failure, AppResult<void> outcome) {
                       if (failure) {
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& e) {
                               outcome = err(AppError::runtime(std::string("Command failed: ") + e.what()));
                           } catch (...) {
                               outcome = err(AppError::runtime("Command failed"));
                           }
                       }
                       done.set_value(std::move(outcome));
                   });
    auto outcome = result.get();
    ctx->reset();
    runtime->stop();
    runtime->join();
    return outcome;
}

int report_failure(const AppError& error) {
    std::cerr << ("Error: " + terminal_line(error.to_string()) + "\n") << std::flush;
    return 1;
}

}  // namespace

AppError standard_output_failure() {
    return AppError::io("Failed to write standard output: the output is incomplete");
}

int program_entry(int argc, char** argv, const std::function<int()>& run_window) {
    log::init_from_env();
    if (argc <= 1) return run_window();

    // Everything the command writes to standard error goes through the
    // filter; the stream gets its own buffer back before the filter ends.
    ControlCharacterFilter filter(std::cerr.rdbuf());
    struct Restore {
        std::streambuf* original;
        ~Restore() { std::cerr.rdbuf(original); }
    } restore{std::cerr.rdbuf(&filter)};

    // Told to stop, a command writes what it holds back and removes partial
    // files before it ends.
    TerminationSignals signals;
    // A file size limit makes a write fail (and the command report it)
    // instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string> args(argv, argv + argc);
    auto parsed = parse_command_line(args);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        std::cout << exit->out;
        if (exit->status == 0 && !std::cout.flush()) return report_failure(standard_output_failure());
        std::cerr << exit->err << std::flush;
        return exit->status;
    }
    auto outcome = run_console(std::move(std::get<Cli>(parsed)));
    // A result that never fully reached standard output (a full disk, for
    // example) is no success.
    if (outcome && !std::cout.flush()) outcome = err(standard_output_failure());
    if (!outcome) return report_failure(outcome.error());
    return 0;
}

}  // namespace corvane_client::cli

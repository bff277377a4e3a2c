// The run and quick commands: one request, printed as one record.
#include <boost/asio/awaitable.hpp>

#include "cli/runner.hpp"
#include "cli/terminal_text.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "models/request_config.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "persistence/database_collections.hpp"
#include "services/request_execution.hpp"
#include "services/saved_request_sending.hpp"

namespace corvane_client::cli {

namespace asio = boost::asio;

std::optional<std::pair<std::string, std::string>> parse_header_arg(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto name = text::trim(text.substr(0, colon));
    auto value = text::trim(text.substr(colon + 1));
    if (name.empty()) return std::nullopt;
    return std::pair{std::string(name), std::string(value)};
}

namespace {

// The API key of a query-key request on the override URL.
AppResult<std::string> with_query_key(std::string_view override_url, const models::Auth::ApiKey& key) {
    auto parsed = url::Url::parse(override_url);
    if (!parsed)
        return err(AppError::parse(std::string("Invalid URL override: ") + url_parse_error_message(parsed.error())));
    // Form encoding keeps an & or = inside the key's name or value from splitting the query.
    const std::string pair = url::form_urlencoded_serialize({{key.key, key.value}});
    const auto& query = parsed->query();
    // The pair goes last: with key k and value v, the query a=1 becomes a=1&k=v. A missing or
    // empty query becomes the pair alone, with no leading &.
    parsed->set_query(query && !query->empty() ? *query + "&" + pair : pair);
    return parsed->serialize();
}

// Adds the arguments in order and stops at the first malformed one. Headers added before that stay
// in the request, so a caller must give the request up on failure, as both callers here do.
AppResult<void> apply_header_args(models::HttpRequest& request, const std::vector<std::string>& args,
                                  bool replace_same_name) {
    for (const auto& arg : args) {
        auto pair = parse_header_arg(arg);
        if (!pair) return err(AppError::validation("Malformed request header"));
        if (replace_same_name) {
            // The erase also reaches headers added by earlier arguments, so the last of a repeated
            // name wins: "X: 1" then "x: 2" leaves only "x: 2". Without replacement both are kept.
            std::erase_if(request.headers,
                          [&](const auto& header) { return text::iequals_ascii(header.first, pair->first); });
        }
        // The pair may move only now, since the erase above compares against its name.
        request.headers.push_back(std::move(*pair));
    }
    return {};
}

// Whether the saved request goes with the global network settings: it has
// no settings of its own, or its own inherit them.
bool uses_global_settings(const persistence::CollectionRequest& saved) {
    if (!saved.config_json) return true;
    // Settings that do not parse count as not global, so such a request passes the two checks in
    // prepare_saved_request and goes on to the services call.
    const auto own = models::parse_request_config_json(*saved.config_json);
    return own && own->inherit_network_settings;
}

// Prints the record and turns a failed request into the command's error.
AppResult<void> finish(const CliRunResult& record, CliState& state) {
    // Printing comes first, so a response such as a 404 is still shown in full before it becomes
    // the error "HTTP 404".
    print_run_result(record, state.format, state.output);
    if (auto failure = cli_failure_message(record)) return err(AppError::validation(std::move(*failure)));
    return {};
}

}  // namespace

// Stops a request that depends on global proxy credentials which could not be read or were lost,
// before anything is prepared. A saved request with network settings of its own goes on, which is
// why run_cli only warns for saved requests instead of ending the command.
AppResult<services::PreparedSavedRequest> prepare_saved_request(const CliState& state, services::SecretStore& store,
                                                                persistence::CollectionRequest saved,
                                                                const models::VariableContext& context) {
    if (state.base_config_failure && uses_global_settings(saved)) return err(*state.base_config_failure);
    if (state.global_proxy_password_lost && uses_global_settings(saved))
        return err(services::missing_credential_error("global proxy password", saved.name));
    // The base configuration already carries the command-line overrides from run_cli; the callback
    // lets them reach the settings of a request that has its own.
    return services::prepare_saved_request(store, std::move(saved), state.base_config, context,
                                           [&](models::RequestConfig& config) { apply_cli_overrides(config, state.overrides); });
}

namespace {

void warn_header(CliOutput& output, std::string_view name, std::string_view change) {
    output.err << "Warning: header '" << terminal_line(name) << "' " << change << "\n" << std::flush;
}

}  // namespace

// The secrets are taken out before the outcome is moved on, because the other overload only views
// them through a span and needs them alive until it returns.
CliRunResult executed_record(services::ExecutionOutcome executed, CliOutput& output) {
    const std::vector<std::string> secrets = std::move(executed.secret_values);
    return executed_record(std::move(executed), output, secrets);
}

CliRunResult executed_record(services::ExecutionOutcome executed, CliOutput& output,
                             std::span<const std::string> secrets) {
    // The record lists the headers as they went on the wire.
    std::vector<http_client::UnsentHeader> unsent;
    // Which headers count as sent depends on the HTTP version of the response, so this has to run
    // before the response moves into the record below.
    executed.request.headers = http_client::sent_request_headers(std::move(executed.request.headers),
                                                                 executed.response.http_version, unsent);
    for (const auto& header : unsent) warn_header(output, header.name, header.change);
    auto record = cli_run_result(std::move(executed.request), std::move(executed.response), secrets);
    if (executed.post_response_failure) {
        // The response stays in the record, so a request answered with 200 can still count as
        // failed; cli_failure_message then reports this text and not the status.
        record.error = redact::scrub_secret_values(*executed.post_response_failure, secrets);
        record.success = false;
    }
    return record;
}

// Call this after the last header is added, so that saved and command-line headers are both
// covered. The predicate runs once for each header, which gives one warning per removed header.
void drop_body_framing_headers(models::HttpRequest& request, CliOutput& output) {
    std::erase_if(request.headers, [&](const auto& header) {
        if (!http_client::is_body_framing_header(header.first)) return false;
        warn_header(output, header.first, "is not sent: it is set from the body");
        return true;
    });
}

AppError request_not_found(std::int32_t id) {
    return AppError::parse("Request with ID " + std::to_string(id) + " not found");
}

// Errors of other kinds pass through unchanged, without the step or the file name. For database
// errors a specific cause is tried first, which needs a known path; the general database_failure
// text is the fallback.
AppError database_step_failure(const services::AppContext& ctx, std::string_view step, AppError error) {
    if (error.kind() != AppError::Kind::Database && error.kind() != AppError::Kind::DatabaseDriver) return error;
    const std::string file = ctx.db_path ? ctx.db_path->string() : std::string("the database");
    if (ctx.db_path)
        if (auto named = persistence::database_failure_cause(*ctx.db_path, error))
            return AppError::database(std::string(step) + " " + file + ": " + *named);
    return persistence::database_failure(std::string(step) + " " + file, error);
}

// Order matters here: the saved request is prepared first, then the command's URL, method, body
// and headers are laid over the result, and only then are framing headers dropped and the request
// sent.
asio::awaitable<AppResult<void>> run_saved_request(CliState& state, RunCommand command) {
    auto saved = persistence::get_collection_request(state.ctx.db, command.id);
    if (!saved)
        co_return err(database_step_failure(state.ctx, "Failed to read request " + std::to_string(command.id) + " from",
                                            std::move(saved).error()));
    // The outer result tells whether the read worked, the inner optional whether the row exists; a
    // missing row is not a database failure.
    if (!*saved) co_return err(request_not_found(command.id));

    // This reads the collection id from the saved row, so it must come before the row is moved
    // into the prepared request.
    auto context =
        services::load_cli_variable_context(state.ctx.db, *state.ctx.secrets, (*saved)->collection_id, state.environment);
    if (!context) co_return err(database_step_failure(state.ctx, kReadVariablesStep, std::move(context).error()));

    // The saved row moves into the prepared request (its body may be
    // large): nothing keeps a second copy.
    auto prepared = prepare_saved_request(state, *state.ctx.secrets, std::move(**saved), *context);
    if (!prepared) co_return err(std::move(prepared).error());
    models::HttpRequest request = std::move(prepared->request);

    if (command.url) {
        // A body on the command line replaces the saved one further down, so the saved body
        // reaches the new address only when none was given. The guard runs while the request still
        // holds its own URL, and a refusal ends the command before anything is sent.
        const bool body_sent = !command.body.has_value();
        if (auto guard = services::guard_origin_change(request, prepared->scripts, context->secret_values, body_sent,
                                                     *command.url);
            !guard)
            co_return err(std::move(guard).error());
        request.url = *command.url;
        // Replacing the whole URL also drops its query, so an API key that travels there has to be
        // added again.
        const auto* key = request.auth ? request.auth->get<models::Auth::ApiKey>() : nullptr;
        if (key && key->location == models::ApiKeyLocation::Query) {
            auto keyed = with_query_key(*command.url, *key);
            if (!keyed) co_return err(std::move(keyed).error());
            request.url = std::move(*keyed);
        }
    }
    if (command.method) request.method = models::parse_http_method(*command.method);
    if (command.body) {
        request.body = *command.body;
        // Saved form fields go as well, so that the given text is the only body left in the
        // request.
        request.multipart_fields.clear();
    }
    if (auto headers = apply_header_args(request, command.headers, true); !headers)
        co_return err(std::move(headers).error());
    drop_body_framing_headers(request, state.output);

    // A fresh client cache and cookie jar for this one request.
    http_client::ClientCache clients;
    auto executed = co_await services::execute_request(state.ctx.pool, std::move(request), std::move(prepared->scripts),
                                                       *context, clients, cookie::make_shared_jar(),
                                                       state.max_body_size);
    // A failure here ends the command without a record; an HTTP error status or a post-response
    // failure still gets one printed by finish.
    if (!executed) co_return err(std::move(executed).error());
    co_return finish(executed_record(std::move(*executed), state.output), state);
}

// Builds the request from the command alone. No proxy check is needed at this point: run_cli has
// already refused a quick command whose global proxy credentials are missing or unreadable.
asio::awaitable<AppResult<void>> run_quick_request(CliState& state, QuickCommand command) {
    models::HttpRequest request;
    request.method = models::parse_http_method(command.method);
    request.url = command.url;
    request.config = state.base_config;
    request.body = command.body;
    // There are no saved headers to override, so repeated names are kept: "X: 1" and "X: 2" both
    // stay in the request.
    if (auto headers = apply_header_args(request, command.headers, false); !headers)
        co_return err(std::move(headers).error());
    drop_body_framing_headers(request, state.output);

    // No scripts and no saved variables; a fresh client and cookie jar.
    // Named objects rather than braced temporaries: g++ 12 mishandles a
    // coroutine parameter initialised from `{}`.
    models::VariableContext no_variables;
    protocols::RequestScripts no_scripts;
    services::ExecutionOptions options;
    options.literal_request = true;
    http_client::ClientCache clients;
    auto executed = co_await services::execute_request(state.ctx.pool, std::move(request), std::move(no_scripts),
                                                       no_variables, clients, cookie::make_shared_jar(),
                                                       state.max_body_size, options);
    if (!executed) co_return err(std::move(executed).error());
    co_return finish(executed_record(std::move(*executed), state.output), state);
}

}  // namespace corvane_client::cli

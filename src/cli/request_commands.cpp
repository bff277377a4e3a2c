// The run and quick commands: one request, printed as one record.
#include <boost/asio/awaitable.hpp>

#include "cli/runner.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "cookie/cookie.hpp"
#include "http_client/client.hpp"
#include "models/assembly.hpp"
#include "persistence/collection_ops.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/redact.hpp"
#include "persistence/saved_request.hpp"
#include "services/request_execution.hpp"

namespace corvane_client::cli {

namespace asio = boost::asio;

inline constexpr std::string_view kOriginChangeRefused =
    "Use quick for a different origin, with explicitly supplied credentials.";

std::optional<std::pair<std::string, std::string>> parse_header_arg(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto name = text::trim(text.substr(0, colon));
    auto value = text::trim(text.substr(colon + 1));
    if (name.empty()) return std::nullopt;
    return std::pair{std::string(name), std::string(value)};
}

AppResult<models::VariableContext> load_cli_variable_context(const persistence::Database& db,
                                                             std::int32_t collection_id,
                                                             const std::optional<std::string>& environment) {
    auto collection = persistence::get_collection(db, collection_id);
    if (!collection) return err(std::move(collection).error());
    if (*collection) persistence::restore_collection_secret_variables(**collection);

    std::optional<persistence::Environment> chosen;
    if (environment) {
        auto environments = persistence::list_environments(db);
        if (environments) {
            for (auto& candidate : *environments) {
                if (candidate.name == *environment) {
                    chosen = std::move(candidate);
                    break;
                }
            }
        }
        if (!chosen) return err(AppError::validation("Environment '" + *environment + "' not found"));
        persistence::restore_environment_secret_variables(*chosen);
    }
    const persistence::Collection* c = *collection ? &**collection : nullptr;
    const persistence::Environment* e = chosen ? &*chosen : nullptr;
    return models::build_variable_context(c, e);
}

namespace {

bool holds_secret(std::string_view text, std::span<const std::string> secret_values) {
    for (const auto& secret : secret_values) {
        // The length rule of output scrubbing: shorter values are not
        // recognised as secrets anywhere.
        if (secret.size() > 2 && text.find(secret) != std::string_view::npos) return true;
    }
    return false;
}

bool carries_credentials(const models::HttpRequest& request, const protocols::RequestScripts& scripts,
                         std::span<const std::string> secret_values, bool body_sent) {
    if (request.auth && !(request.auth->kind() == models::Auth::Kind::None)) return true;
    for (const auto& [name, value] : request.headers) {
        if (persistence::is_sensitive_header_lower(text::ascii_lower(name))) return true;
        if (holds_secret(value, secret_values)) return true;
    }
    if (!request.config.secret_header_names.empty()) return true;
    if (!scripts.pre_request.empty() || !scripts.js_pre_request.empty()) return true;
    const auto& tls = request.config.tls;
    if ((tls.client_cert_path && !tls.client_cert_path->empty()) ||
        (tls.client_key_path && !tls.client_key_path->empty()))
        return true;
    if (holds_secret(request.url, secret_values)) return true;
    if (body_sent && request.body && holds_secret(*request.body, secret_values)) return true;
    return false;
}

// The API key of a query-key request on the override URL.
AppResult<std::string> with_query_key(std::string_view override_url, const models::Auth::ApiKey& key) {
    auto parsed = url::Url::parse(override_url);
    if (!parsed)
        return err(AppError::parse(std::string("Invalid URL override: ") + url_parse_error_message(parsed.error())));
    const std::string pair = url::form_urlencoded_serialize({{key.key, key.value}});
    const auto& query = parsed->query();
    parsed->set_query(query && !query->empty() ? *query + "&" + pair : pair);
    return parsed->serialize();
}

}  // namespace

AppResult<void> guard_origin_change(const models::HttpRequest& request, const protocols::RequestScripts& scripts,
                                    std::span<const std::string> secret_values, bool body_sent,
                                    std::string_view override_url) {
    if (http_client::is_same_origin(request.url, override_url)) return {};
    if (carries_credentials(request, scripts, secret_values, body_sent))
        return err(AppError::validation(std::string(kOriginChangeRefused)));
    return {};
}

namespace {

AppResult<void> apply_header_args(models::HttpRequest& request, const std::vector<std::string>& args,
                                  bool replace_same_name) {
    for (const auto& arg : args) {
        auto pair = parse_header_arg(arg);
        if (!pair) return err(AppError::validation("Malformed request header"));
        if (replace_same_name) {
            std::erase_if(request.headers,
                          [&](const auto& header) { return text::iequals_ascii(header.first, pair->first); });
        }
        request.headers.push_back(std::move(*pair));
    }
    return {};
}

// Prints the record and turns a failed request into the command's error.
AppResult<void> finish(const CliRunResult& record, CliState& state) {
    print_run_result(record, state.format, state.output);
    if (auto failure = cli_failure_message(record)) return err(AppError::validation(std::move(*failure)));
    return {};
}

}  // namespace

AppResult<PreparedSavedRequest> prepare_saved_request(const CliState& state, const persistence::CollectionRequest& saved,
                                                      const models::VariableContext& context) {
    auto drafted = persistence::saved_request_to_draft(saved, state.base_config);
    if (!drafted) return err(std::move(drafted).error());
    apply_cli_overrides(drafted->draft.config, state.overrides);
    auto assembled = models::assemble_http_request(drafted->draft, context, true);
    if (!assembled) return err(std::move(assembled).error());
    return PreparedSavedRequest{std::move(*assembled), std::move(drafted->scripts)};
}

CliRunResult executed_record(const services::ExecutionOutcome& executed) {
    auto record = cli_run_result(executed.request, executed.response, executed.secret_values);
    if (executed.post_response_failure) {
        record.error = *executed.post_response_failure;
        record.success = false;
    }
    return record;
}

asio::awaitable<AppResult<void>> run_saved_request(CliState& state, RunCommand command) {
    auto saved = persistence::get_collection_request(state.db, command.id);
    if (!saved) co_return err(std::move(saved).error());
    if (!*saved) co_return err(AppError::parse("Request with ID " + std::to_string(command.id) + " not found"));

    auto context = load_cli_variable_context(state.db, (*saved)->collection_id, state.environment);
    if (!context) co_return err(std::move(context).error());

    auto prepared = prepare_saved_request(state, **saved, *context);
    if (!prepared) co_return err(std::move(prepared).error());
    models::HttpRequest request = std::move(prepared->request);

    if (command.url) {
        const bool body_sent = !command.body.has_value();
        if (auto guard = guard_origin_change(request, prepared->scripts, context->secret_values, body_sent, *command.url);
            !guard)
            co_return err(std::move(guard).error());
        request.url = *command.url;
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
        request.multipart_fields.clear();
    }
    if (auto headers = apply_header_args(request, command.headers, true); !headers)
        co_return err(std::move(headers).error());

    http_client::ClientCache clients;
    auto jar = cookie::make_shared_jar();
    auto executed = co_await services::execute_request(std::move(request), std::move(prepared->scripts), *context,
                                                       clients, jar, state.max_body_size);
    if (!executed) co_return err(std::move(executed).error());
    co_return finish(executed_record(*executed), state);
}

asio::awaitable<AppResult<void>> run_quick_request(CliState& state, QuickCommand command) {
    models::HttpRequest request;
    request.method = models::parse_http_method(command.method);
    request.url = command.url;
    request.config = state.base_config;
    request.body = command.body;
    if (auto headers = apply_header_args(request, command.headers, false); !headers)
        co_return err(std::move(headers).error());

    auto client = http_client::build_http_client(request.config);
    if (!client) co_return err(std::move(client).error());
    const auto secrets = services::collect_request_secrets(request, {});

    auto jar = cookie::make_shared_jar();
    http_client::HttpClient chosen = *client;
    auto sent = co_await http_client::send_request(request, chosen, state.max_body_size, std::nullopt, jar);
    if (!sent) co_return err(services::scrub_error_message(std::move(sent).error(), secrets));

    auto record = cli_run_result(request, *sent, secrets);
    co_return finish(record, state);
}

}  // namespace corvane_client::cli

/*
 * Builds what sending a saved request needs, in separate steps that pass everything through
 * arguments and results. The variable context comes from a collection and, if one is named, an
 * environment, each with its secrets restored. That context then serves to check a restored draft
 * for lost secrets and to assemble it into an HTTP request. For an override URL, the guard
 * compares origins first and looks for credentials in the assembled request and its scripts only
 * when the origins differ.
 */
#include "services/saved_request_sending.hpp"

#include "common/redact.hpp"
#include "common/text.hpp"
#include "http_client/client.hpp"
#include "models/assembly.hpp"
#include "persistence/database_environments.hpp"
#include "services/collection_ops.hpp"
#include "services/saved_request.hpp"

namespace corvane_client::services {

AppResult<models::VariableContext> load_cli_variable_context(const persistence::Database& db, SecretStore& store,
                                                             std::int32_t collection_id,
                                                             const std::optional<std::string>& environment) {
    auto collection = persistence::get_collection(db, collection_id);
    if (!collection) return err(std::move(collection).error());
    // A secret variable the store cannot give would be sent empty.
    if (*collection) {
        if (auto failed = restore_collection_secret_variables(store, **collection)) return err(std::move(*failed));
    }

    std::optional<persistence::Environment> chosen;
    if (environment) {
        auto environments = persistence::list_environments(db);
        if (!environments) return err(std::move(environments).error());
        for (auto& candidate : *environments) {
            if (candidate.name == *environment) {
                chosen = std::move(candidate);
                break;
            }
        }
        // A name that matches nothing stops here, rather than sending with the collection's
        // variables alone.
        if (!chosen) return err(AppError::validation("Environment '" + text::echoed_value(*environment) + "' not found"));
        if (auto failed = restore_environment_secret_variables(store, *chosen)) return err(std::move(*failed));
    }
    // A collection id without a row is no error: the context is then built from a null collection.
    // Both pointers refer to locals, which live until the return.
    const persistence::Collection* c = *collection ? &**collection : nullptr;
    const persistence::Environment* e = chosen ? &*chosen : nullptr;
    return models::build_variable_context(c, e);
}

AppResult<PreparedSavedRequest> prepare_saved_request(SecretStore& store, models::CollectionRequest saved,
                                                      const models::RequestConfig& base_config,
                                                      const models::VariableContext& context,
                                                      const std::function<void(models::RequestConfig&)>& adjust) {
    // Copied first because saved is moved from on the next line, while the lost-variable error
    // still needs the name.
    const std::string name = saved.name;
    auto drafted = saved_request_to_draft(store, std::move(saved), base_config, MissingSecret::Fail);
    if (!drafted) return err(std::move(drafted).error());
    if (auto lost = refuse_lost_secret_variable(drafted->draft, context, name)) return err(std::move(*lost));
    // The default is an empty std::function, which would throw if called. Running before assembly
    // lets the changed settings reach the assembled request.
    if (adjust) adjust(drafted->draft.config);
    auto assembled = models::assemble_http_request(drafted->draft, context, true);
    if (!assembled) return err(std::move(assembled).error());
    return PreparedSavedRequest{std::move(*assembled), std::move(drafted->scripts)};
}

namespace {

// Matches anywhere in the text: the secret "abc" is found in "Bearer abcd", while "ab" is passed
// over for its length.
bool holds_secret(std::string_view text, std::span<const std::string> secret_values) {
    for (const auto& secret : secret_values) {
        // The length rule of output scrubbing: shorter values are not
        // recognised as secrets anywhere.
        if (secret.size() > 2 && text.find(secret) != std::string_view::npos) return true;
    }
    return false;
}

// Settles for the first sign of a credential. Some signs count whatever their content: a sensitive
// header name, a header marked secret or a pre-request script is enough without a known secret
// value in it.
bool carries_credentials(const models::HttpRequest& request, const protocols::RequestScripts& scripts,
                         std::span<const std::string> secret_values, bool body_sent) {
    if (request.auth && !(request.auth->kind() == models::Auth::Kind::None)) return true;
    for (const auto& [name, value] : request.headers) {
        if (redact::is_sensitive_header_lower(text::ascii_lower(name))) return true;
        if (holds_secret(value, secret_values)) return true;
    }
    if (!request.config.secret_header_names.empty()) return true;
    if (!scripts.pre_request.empty() || !scripts.js_pre_request.empty()) return true;
    const auto& tls = request.config.tls;
    // A path can be present but empty, which means no certificate or key.
    if ((tls.client_cert_path && !tls.client_cert_path->empty()) ||
        (tls.client_key_path && !tls.client_key_path->empty()))
        return true;
    if (holds_secret(request.url, secret_values)) return true;
    // A body the caller replaces never leaves, so a secret in it is no reason to refuse.
    if (body_sent && request.body && holds_secret(*request.body, secret_values)) return true;
    return false;
}

}  // namespace

AppResult<void> guard_origin_change(const models::HttpRequest& request, const protocols::RequestScripts& scripts,
                                    std::span<const std::string> secret_values, bool body_sent,
                                    std::string_view override_url) {
    // Within one origin the credentials go where they were meant to, so nothing else is checked.
    if (http_client::is_same_origin(request.url, override_url)) return {};
    if (carries_credentials(request, scripts, secret_values, body_sent))
        return err(AppError::validation(std::string(kOriginChangeRefused)));
    return {};
}

}  // namespace corvane_client::services

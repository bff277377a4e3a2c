// What sending a saved request needs before execute_request: its variable
// context, the request ready to send, and the guard for a URL that points
// it elsewhere. The command line's run and collection commands use these,
// and so do the window's send handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "models/request.hpp"
#include "models/variables.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "protocols/scripts_records.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

inline constexpr std::string_view kOriginChangeRefused =
    "Use quick for a different origin, with explicitly supplied credentials.";

// The variables of a collection (secrets restored) and, when named, of the
// first environment of exactly that name. No such environment is the
// Validation error "Environment '{}' not found"; a database error while
// reading the environments is returned as it is.
AppResult<models::VariableContext> load_cli_variable_context(const persistence::Database& db, SecretStore& store,
                                                             std::int32_t collection_id,
                                                             const std::optional<std::string>& environment);

// A saved request ready to send: its draft over the base settings (secrets
// restored from the store), `adjust` applied to the draft's settings (the
// command line's overrides), assembled for sending.
struct PreparedSavedRequest {
    models::HttpRequest request;
    protocols::RequestScripts scripts;
};
AppResult<PreparedSavedRequest> prepare_saved_request(
    SecretStore& store, models::CollectionRequest saved, const models::RequestConfig& base_config,
    const models::VariableContext& context, const std::function<void(models::RequestConfig&)>& adjust = {});

// Refuses a URL override to another origin for a request that carries
// credentials: auth, a credential or secret-marked header, a pre-request
// phase, a client certificate, or a secret variable value in a header, the
// URL or the body that will be sent (`body_sent` false when the caller
// replaces it): Validation error kOriginChangeRefused.
AppResult<void> guard_origin_change(const models::HttpRequest& request, const protocols::RequestScripts& scripts,
                                    std::span<const std::string> secret_values, bool body_sent,
                                    std::string_view override_url);

}  // namespace corvane_client::services

// A saved request turned back into something sendable: its network
// settings merged over the global ones, its secrets restored from the
// credential store, its body and scripts decoded.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_error.hpp"
#include "models/assembly.hpp"
#include "models/request_config.hpp"
#include "persistence/database_collections.hpp"
#include "protocols/scripts_records.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// The draft of a saved request together with its scripts.
struct SavedRequestDraft {
    models::RequestDraft draft;
    protocols::RequestScripts scripts;
};

// Reads the credential store, writes nothing. The request's body moves into
// the draft (a body may be hundreds of megabytes): pass a copy to keep it.
AppResult<SavedRequestDraft> saved_request_to_draft(SecretStore& store, models::CollectionRequest request,
                                                    const models::RequestConfig& global);
// The accounts of the credential-store entries that sending or exporting
// the saved request may read: its auth's secret fields, its proxy fields when
// its own settings have a place for them, and its secret placeholders. A
// snapshot that prefetches them answers every read of those roads.
std::vector<std::string> saved_request_secret_accounts(const models::CollectionRequest& request);
// The same for many requests, for one prefetch.
std::vector<std::string> saved_requests_secret_accounts(std::span<const models::CollectionRequest> requests);

// The request's own settings, or the global ones under the request's
// keyring revision when it inherits them.
models::RequestConfig effective_request_config(const models::RequestConfig& own, const models::RequestConfig& global);
// A row, secret when the value is "__redacted__" or a secret placeholder.
models::KeyValueRow new_key_value_row(std::string_view key, std::string_view value);
AppError invalid_multipart_body_error(const json::Error& reader_error);

}  // namespace corvane_client::services

// Gathers one stored collection into a collection file that is safe to
// leave the machine: every credential taken out, every known secret text
// replaced by "__redacted__".
#pragma once

#include <cstdint>

#include "common/app_error.hpp"
#include "import/collection_file.hpp"
#include "persistence/database.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::services {

// Reads the database and, with a `store`, the credential store;
// writes neither. A read of the store that fails does not fail the
// export: the values the store holds are then not scrubbed where they
// occur elsewhere, and `store_unread` (when given) is set to true.
AppResult<import_::CollectionFile> load_collection_for_export(const persistence::Database& db, SecretStore* store,
                                                              std::int32_t collection_id, bool* store_unread = nullptr);

}  // namespace corvane_client::services

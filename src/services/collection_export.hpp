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
// writes neither.
AppResult<import_::CollectionFile> load_collection_for_export(const persistence::Database& db, SecretStore* store,
                                                              std::int32_t collection_id);

}  // namespace corvane_client::services

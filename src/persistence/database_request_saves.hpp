// The two writes of a saved request that the window makes besides the
// collection store's own: the save of a request tab over an existing row
// and the move of a request into another folder.
#pragma once

#include <cstdint>
#include <optional>

#include "common/app_error.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"

namespace corvane_client::persistence {

// Sets method, url, headers, body, body_type, auth_type, auth_data, params,
// config_json and scripts of the row `id` from `request` (its collection,
// folder and name are not used: the row keeps its name and place). Credential
// headers holding a literal value are left out, as on insert. An id without
// a row changes nothing.
AppResult<void> update_saved_request_contents(const Database& db, std::int32_t id, const NewCollectionRequest& request);

// Moves the request into the folder (none: the collection's root); its
// sort_order stays.
AppResult<void> move_request_to_folder(const Database& db, std::int32_t request_id,
                                       std::optional<std::int32_t> folder_id);

}  // namespace corvane_client::persistence

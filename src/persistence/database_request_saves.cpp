/*
 * Changes existing rows of collection_requests with one UPDATE per call, either replacing a
 * request's contents or only its folder. Nothing is read back, so the caller learns of success or
 * an error, not of the stored row.
 */
#include "persistence/database_request_saves.hpp"

#include "common/redact.hpp"
#include "models/auth_type.hpp"
#include "models/request.hpp"

namespace corvane_client::persistence {

// Headers pass through storable_headers before they become JSON, so the filter sees separate
// entries; id is bound last, as ?11.
AppResult<void> update_saved_request_contents(const Database& db, std::int32_t id, const NewCollectionRequest& n) {
    return as_void(db.execute(
        "UPDATE collection_requests SET method = ?1, url = ?2, headers = ?3, body = ?4, body_type = ?5, "
        "auth_type = ?6, auth_data = ?7, params = ?8, config_json = ?9, scripts = ?10 WHERE id = ?11",
        n.method, n.url, named_values_to_json(redact::storable_headers(n.headers)), n.body,
        models::body_type_name(n.body_type), models::auth_type_name(n.auth_type), n.auth_data, named_values_to_json(n.params),
        n.config_json, n.scripts, id));
}

AppResult<void> move_request_to_folder(const Database& db, std::int32_t request_id,
                                       std::optional<std::int32_t> folder_id) {
    return as_void(db.execute("UPDATE collection_requests SET folder_id = ?1 WHERE id = ?2", folder_id, request_id));
}

}  // namespace corvane_client::persistence

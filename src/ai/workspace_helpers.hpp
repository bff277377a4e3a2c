// Two helpers of the workspace: the record of a new saved request made from
// imported parts, and the texts a request's scripts give the script
// editors of a tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/database_collections.hpp"
#include "protocols/scripts_records.hpp"

namespace corvane_client::ai {

// Copies of the given parts; auth None without data, body type Text (also
// without a body), no settings and no scripts.
persistence::NewCollectionRequest build_new_collection_request(
    std::int32_t collection_id, std::optional<std::int32_t> folder_id, std::string_view name, std::string_view method,
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers,
    const std::vector<std::pair<std::string, std::string>>& params, std::optional<std::string> body);

// What a tab holds after a request's scripts were loaded into it: a copy
// of the scripts and the texts of its pre-request and post-response
// editors (the JavaScript when it is not blank or there are no steps, else
// the step list as JSON with two-space indentation; an empty text when the
// list cannot be written).
struct LoadedScripts {
    protocols::RequestScripts scripts;
    std::string pre_request_text;
    std::string post_response_text;
};
LoadedScripts load_scripts(const protocols::RequestScripts& scripts);

}  // namespace corvane_client::ai

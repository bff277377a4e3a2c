/*
 * Fills the record of a new saved request from its parts and picks the text for both script
 * editors. load_scripts() runs editor_text() once per script, so the two editors follow the same
 * choice between JavaScript and the step list.
 */
#include "ai/workspace_helpers.hpp"

#include "common/text.hpp"

namespace corvane_client::ai {

namespace {

std::string editor_text(const std::string& javascript, const std::vector<protocols::ScriptAction>& steps) {
    // Without steps the editor shows the text as stored, so that an empty
    // script stays empty when it is saved again.
    if (!text::is_blank(javascript) || steps.empty()) return javascript;
    // Reached only with a blank script and at least one step. A failed conversion becomes an empty
    // text here, so callers get no error to handle.
    auto json = protocols::script_actions_to_json(steps);
    return json ? std::move(*json) : std::string();
}

}  // namespace

persistence::NewCollectionRequest build_new_collection_request(
    std::int32_t collection_id, std::optional<std::int32_t> folder_id, std::string_view name, std::string_view method,
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers,
    const std::vector<std::pair<std::string, std::string>>& params, std::optional<std::string> body) {
    persistence::NewCollectionRequest r;
    r.collection_id = collection_id;
    r.folder_id = folder_id;
    r.name = std::string(name);
    r.method = std::string(method);
    r.url = std::string(url);
    r.headers = headers;
    r.params = params;
    // The body is a by-value parameter, so it can be moved instead of copied.
    r.body = std::move(body);
    r.body_type = models::BodyType::Text;
    r.auth_type = persistence::AuthType::None;
    return r;
}

LoadedScripts load_scripts(const protocols::RequestScripts& scripts) {
    return {scripts, editor_text(scripts.js_pre_request, scripts.pre_request),
            editor_text(scripts.js_post_response, scripts.post_response)};
}

}  // namespace corvane_client::ai

// The request tab's own logic: the draft from its editors, the response it
// shows, the search in the response, the scripts of its editors and the
// parsed cURL command applied to it. The handler (`handlers.hpp`) runs the
// send road on top of these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "import/curl.hpp"
#include "models/assembly.hpp"
#include "protocols/scripts_records.hpp"
#include "services/response_preparation.hpp"
#include "ui/app/state.hpp"
#include "ui/views/http_request_view/curl_import.hpp"
#include "ui/views/http_request_view/response_search.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::http_request {

// The media type of a raw body format: "application/json", "text/plain",
// "text/html", "application/xml".
std::string_view raw_format_media_type(RawBodyFormat format);

// The request as edited: fresh copies, placeholders unresolved, every row
// kept; a text body of only white space sends no text.
models::RequestDraft request_draft_from_tab(const RequestTab& tab);

// The first pair named "content-type" (ASCII case-insensitive), value as it came.
std::optional<std::pair<std::string, std::string>> find_content_type_header(
    std::vector<std::pair<std::string, std::string>> headers);

// The tab's scripts with the script editors' texts.
AppResult<protocols::RequestScripts> scripts_from_tab(const RequestTab& tab);
void load_scripts_into_tab(RequestTab& tab, protocols::RequestScripts scripts);

// Clears the previous response, preview and matches and enters Sending now;
// the preview generation advances, so a late preview of before is ignored.
void reset_response(RequestTab& tab);
// Leaves Sending (Idle).
void mark_idle(RequestTab& tab);
// Shows a prepared response: Ready, the response, its content type and
// the preview text waiting for the panel. The URL and the redirect chain
// are kept as history keeps them (redact_sent_url with the send's secret
// values): the window shows no secret that the request was resolved with.
void apply_response_to_tab(RequestTab& tab, const services::PreparedResponse& prepared,
                           std::span<const std::string> secrets);
void apply_request_error_to_tab(RequestTab& tab, const AppError& error);

// The text the find bar searches: the pending preview, else the editor's.
std::string_view searched_text(const RequestTab& tab);
// Finds the query in the response preview, ignoring case; at most 1000
// matches, the current one the first and selected.
void search_response_body(RequestTab& tab);
// The current match selected in the preview once its text is loaded: the
// caret goes there, and with it a screen reader's reading point.
void select_current_match(RequestTab& tab);

// The text of the Output sub-tab.
std::string script_output_text(const protocols::ScriptOutput& output);

// Fills URL, method, parameters, headers, body and auth from a parsed command.
void apply_curl_values(RequestTab& tab, const views::http_request_view::CurlEditorValues& values);
// The tab's side panel fields as the cURL import sees them, and back.
views::http_request_view::CurlImportPane curl_pane_of(const RequestTab& tab);
void store_curl_pane(RequestTab& tab, const views::http_request_view::CurlImportPane& pane);
// Carries out one step of the import; false when the text stays the URL.
bool apply_curl_step(RequestTab& tab, views::http_request_view::CurlImportPane& pane, views::http_request_view::CurlImportStep step);

}  // namespace corvane_client::ui::handlers::http_request

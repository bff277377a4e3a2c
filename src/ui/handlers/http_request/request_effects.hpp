// What a request tab asks of the world outside its state: the clipboard,
// the file dialogs with the files behind them, the cURL parse that reads
// local files, the throttled search and the code snippet. Each task ends
// in at most one message, addressed to the tab by its position and carrying
// the tab's key, so that a tab closed meanwhile never passes its answer to
// the tab that took its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "import/curl.hpp"
#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::http_request {

// Puts the text on the clipboard; nothing comes back.
AppTask copy_text(std::string text);
// The clipboard's text as `ScriptsPasted`.
AppTask paste_scripts_task(std::size_t index, std::uint64_t tab_key);

// The open-file dialog of a multipart row: `MultipartFileChosen` with the
// path, none when cancelled.
AppTask pick_body_file_task(std::size_t index, std::uint64_t row_id, std::uint64_t tab_key);
// The save dialog with the name proposed from the content type, then the
// body's bytes as received: `ResponseBodySaved` with the path, or with the
// text "No response", "Cancelled" or the error.
// A file of the window's database at `database` is refused, the body
// not written.
AppTask save_response_body_task(std::size_t index, std::optional<models::HttpResponse> response,
                                std::optional<std::filesystem::path> database);
// The cURL command parsed with its data files read (bodies up to
// `max_body_size` bytes) on the blocking pool by `parse`: `CurlImportParsed`.
// A parse that throws still answers, with the parse error "cURL import task
// failed: {}" (the failure's display text).
using CurlParse = std::function<AppResult<import_::CurlCommand>(std::string, std::uint64_t)>;
AppTask curl_import_task(std::string text, std::size_t index, std::uint64_t tab_key, std::uint64_t max_body_size,
                         CurlParse parse = import_::parse_curl_worker);

// `SearchDue` once the throttle after the last keystroke in the find bar
// has passed.
AppTask search_due_task(std::size_t index, std::uint64_t tab_key);

// The snippet viewer's text for the tab's request in its language.
void regenerate_snippet(RequestTab& tab);

}  // namespace corvane_client::ui::handlers::http_request

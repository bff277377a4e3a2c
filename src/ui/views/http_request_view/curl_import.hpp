// The cURL import of a request tab: pasting a command into the URL input,
// the import pane of the side panel, and the values a parsed command gives
// the tab's editors.
//
// Commands that name local files (data "@path", uploads, form files) are
// never read silently: the first parse reads no file, and such a command is
// imported only after the user confirmed the listed paths; the tab's
// handler then parses again with file reading allowed (on the blocking
// pool, `import_::parse_curl_worker`) and hands the result to
// `curl_import_parsed`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "import/curl.hpp"
#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/request_config.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// The side panel's fields the import uses.
struct CurlImportPane {
    bool code_panel_open = false;
    bool curl_import_open = false;  // the panel shows the import pane, not the code
    std::string curl_text;          // the import box
};

// What a command writes into the tab's editors. Apply every field that is
// set; leave the others as they are:
// - `url`, `method`: always.
// - `params`: the parameter rows, rebuilt from the URL's query
//   (`models::rebuild_kv_rows` of these pairs).
// - `headers`: the header rows, replacing all (ids 0, 1, ...; none
//   secret); the header editor's next id := their number. The headers
//   curl adds for -A, -e and -b are among them.
// - `body`: a new body editor content with this text (body type kept).
// - `auth`: from -u with user and password, --digest, --oauth2-bearer;
//   absent keeps the tab's auth (also for -u without a password).
// - `insecure`: when true, certificate checks off (never turned on here).
// - `multipart`: body type := multipart and these rows (ids from 0, next id
//   their number); absent keeps rows and body type.
struct CurlEditorValues {
    std::string url;
    std::string method;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<models::KeyValueEditorRow> headers;
    std::optional<std::string> body;
    std::optional<models::Auth> auth;
    bool insecure = false;
    std::optional<models::MultipartRowList> multipart;
};

// The editor values of a parsed command (as curl would send it: scheme
// implied, curl's own headers, the body as sent).
CurlEditorValues curl_editor_values(const import_::CurlCommand& command);

// Import done: the pane closes on the code pane and the box is emptied
// (the panel itself stays as it is). Call after applying the values.
void finish_curl_import(CurlImportPane& pane);

// Whether a URL input text is a pasted command: at least 5 bytes after
// leading white space, starting with "curl ".
bool looks_like_curl_command(std::string_view text);

// What the tab does next.
struct CurlKeepAsUrl {};     // the text stays the URL (parse failed); rows untouched
struct CurlNothing {};       // nothing to import (failed, blocked or stale; logged)
struct CurlConfirmFiles {    // the pane now shows these files for confirmation
    std::vector<std::string> files;
};
struct CurlImport {          // apply these values, then `finish_curl_import`
    CurlEditorValues values;
};
using CurlImportStep = std::variant<CurlKeepAsUrl, CurlNothing, CurlConfirmFiles, CurlImport>;

// A URL input text that `looks_like_curl_command`: parsed without reading
// files. A command naming files opens the panel on the import pane with the
// text in the box (CurlConfirmFiles) and imports nothing.
CurlImportStep curl_pasted_into_url(CurlImportPane& pane, std::string_view text);
// The pane's toggle: on empties the box and opens the panel; off only
// flips the flag.
void toggle_curl_import(CurlImportPane& pane);
// "Import from cURL": parses the box without reading files. Errors are
// logged ("Failed to parse cURL: …"); a command naming files is logged as
// blocked and gives CurlConfirmFiles.
CurlImportStep import_curl(const CurlImportPane& pane);
// The confirmed parse came back for box text `text`: dropped when the box
// has changed since, else the command is imported.
CurlImportStep curl_import_parsed(const CurlImportPane& pane, std::string_view text,
                                  const AppResult<import_::CurlCommand>& result);

}  // namespace corvane_client::ui::views::http_request_view

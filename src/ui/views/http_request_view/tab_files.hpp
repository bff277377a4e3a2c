// The blocking file parts of a request tab's file tasks: choosing a file,
// saving the response body under a name proposed from its content type,
// and reading a body file. The dialogs sit behind `FileDialogs`, so tests
// (and the command line) give a path without one; the request tab's
// handler runs these functions as background tasks and turns the results
// into its messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/app_error.hpp"
#include "models/request.hpp"

namespace corvane_client::ui {

// The native open and save dialogs (no title, filters or start folder).
// None means cancelled; a dialog that fails counts as cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> open_file() = 0;
    virtual std::optional<std::string> save_file(std::string_view proposed_name) = 0;
};

// The extension of a saved body by its content type: each test asks
// whether the type contains a text, exact case ("image/png" → "png",
// "application/json" → "json", ...), "bin" when none holds.
std::string_view response_file_extension(std::string_view content_type);

// "response.{ext}", or "response-partial.{ext}" for a truncated response;
// the type is the first Content-Type header (ASCII case ignored), else
// "application/octet-stream".
std::string proposed_response_file_name(const models::HttpResponse& response);

// The body bytes as received: Base64-stored bodies decoded. A Base64 body
// that does not decode is an error rather than an empty file.
AppResult<std::string> response_body_bytes(const models::HttpResponse& response);

// The outcome of a save: the path written, or an error text ("No
// response", "Cancelled", "Write error: …").
struct ResponseSaved {
    std::string path;
};
struct ResponseSaveFailed {
    std::string text;
};
using ResponseSaveResult = std::variant<ResponseSaved, ResponseSaveFailed>;

// Asks for a path with the proposed name and writes the exact body bytes
// there. The file is replaced only once all bytes are written: a failed
// write leaves an existing file as it was. Blocks on the dialog and the
// write; run it off the main thread.
ResponseSaveResult save_response_body(FileDialogs& dialogs, const std::optional<models::HttpResponse>& response);

// Writes bytes to `path` through a temporary file beside it, then renames
// it into place. Errors read "Write error: {}" with the system's text.
AppResult<void> write_file_replacing(const std::string& path, std::string_view bytes);

// The path of a file for a multipart row, or none when cancelled.
std::optional<std::string> pick_body_file(FileDialogs& dialogs);

// A body file's text for the body editor: a regular file of at most
// `max_size` bytes holding UTF-8 text. Errors name the path.
AppResult<std::string> load_body_file(const std::string& path, std::uint64_t max_size);

}  // namespace corvane_client::ui

// The file parts of saving a request tab's response body: the name
// proposed from its content type, the bytes as received and the write that
// never leaves a half-written file. The request tab's handler runs them in
// its save task and turns the outcome into its message.
#pragma once

#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "models/request.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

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

// Writes bytes to `path` through a temporary file beside it, then renames
// it into place. Errors read "Write error: {}" with the system's text.
AppResult<void> write_file_replacing(const std::string& path, std::string_view bytes);

}  // namespace corvane_client::ui::views::http_request_view

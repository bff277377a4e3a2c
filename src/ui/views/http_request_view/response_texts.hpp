// The texts of a response's figures as the request tab shows them (the
// response header line, the sending line and the timeline), and what its
// content type decides: the preview's syntax and the "Save File" button.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "models/request.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// Two decimals in the largest of s, ms, µs and ns that leaves a whole part
// ("1.25s", "245.31ms").
std::string format_response_duration(const models::Duration& duration);
// "{} B" below 1024 bytes, else "{:.1f} KB".
std::string format_response_size(std::uint64_t bytes);
// The badge of the body's kind: "JSON", "HTML", "XML", "Image", "PDF",
// "Binary", "Text", or the media type without its parameters.
std::string content_kind_label(std::string_view content_type);
// "Sending request… (245ms)", "Receiving response… (1.5s, 2.0 KB)" or
// "Preparing response preview…".
std::string sending_status_text(const RequestTab& tab, std::chrono::steady_clock::time_point now);
// The timeline's "N/A" (below a millisecond), "{:.2f}ms" or "{:.2f}s".
std::string timeline_duration(const models::Duration& duration);
// The timeline's "{} bytes" up to 1024 bytes, else "{:.2f} KB".
std::string timeline_size(std::uint64_t bytes);
// The syntax the preview highlights with, from the content type.
std::string_view preview_syntax(std::string_view content_type);
// "Save File" is offered for bodies of these content types: images,
// audio, video, PDF, ZIP, gzip and octet streams.
bool offers_save_file(std::string_view content_type);

}  // namespace corvane_client::ui::views::http_request_view

// Response preparation: the display form of a response (size-limited text,
// pretty JSON with highlight tokens, images) and its three history texts
// with credentials redacted and the send's secret values scrubbed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/request.hpp"
#include "services/json_tokens.hpp"

namespace corvane_client::services {

inline constexpr std::size_t kHistoryBodyLimit = 51'200;
inline constexpr std::string_view kHistoryBodyTruncatedSuffix = "\n...[body truncated]";
inline constexpr std::size_t kDisplayTextLimit = 500'000;
inline constexpr std::size_t kDisplayLineLimit = 16'000;
inline constexpr std::size_t kDisplayLineLength = 8'192;
inline constexpr std::size_t kPrettyJsonBodyLimit = 2'097'152;
inline constexpr std::size_t kPlainLargeThreshold = 100'000;

enum class PreviewMode : std::uint8_t { PlainLarge = 0, Plain = 1, Highlighted = 2 };

// Decoded image bytes with a process-wide handle number, handed to the
// window's toolkit to build its image.
struct ImageHandle {
    std::uint64_t id = 0;
    std::shared_ptr<const std::string> bytes;
};

struct PreparedResponse {
    PreviewMode preview_mode = PreviewMode::Plain;
    std::shared_ptr<const JsonTokens> json_tokens;  // Highlighted only
    std::optional<ImageHandle> image;
    std::string display_text;
    std::string content_type;
    bool display_shortened = false;
    models::HttpResponse response;
    std::string history_url;
    std::string history_response_json;
    std::optional<std::string> history_request_json;
};

// The texts of a response's history row: URL, response record and request.
struct HistoryTexts {
    std::string url;
    std::string response_json;
    std::optional<std::string> request_json;
};

// Never fails: whatever cannot be decoded or parsed is shown as plain text.
std::unique_ptr<PreparedResponse> prepare_response_worker(std::vector<std::string> secrets,
                                                          models::HttpResponse response,
                                                          std::optional<std::string> request_json);

// The two halves of the above: the shown form (history texts left empty),
// which the window needs first, and the history texts.
std::unique_ptr<PreparedResponse> prepare_response_display(models::HttpResponse response);
HistoryTexts prepare_history_texts(std::span<const std::string> secrets, const models::HttpResponse& response,
                                   const std::optional<std::string>& request_json);

// ---- pieces, also used by the history of other protocols ---------------------

// The sanitized body cut for a history row: Base64 keeps its first 51,200
// bytes, text is cut at a character boundary and marked. Sets `cut`.
std::string history_body(std::string_view sanitized, bool is_base64, bool& cut);
// A body fit for a history row: JSON text redacted and scrubbed value by
// value (so it stays JSON), form-urlencoded text with its sensitive fields
// redacted, other text and Base64 as the plain sanitizer does.
std::string sanitize_history_body(std::string_view body, bool is_base64, std::string_view content_type,
                                  std::span<const std::string> secrets);
// The request JSON of a history row: redacted, the body's and the multipart
// text fields' sensitive values redacted, every text scrubbed value by value.
// A text that is no JSON gets the plain text passes.
std::string history_request_json(std::string_view request_json, std::span<const std::string> secrets);
// Every string (member names included) of the tree scrubbed; true when
// anything changed.
bool scrub_json_strings(nlohmann::json& value, std::span<const std::string> secrets);

// Media type tests on a Content-Type value (parameters allowed).
bool is_json_media_type(std::string_view content_type);
bool is_image_media_type(std::string_view content_type);
// The text limited for the response panel; sets `shortened` when cut.
std::string limit_display_text(std::string text, bool& shortened);

}  // namespace corvane_client::services

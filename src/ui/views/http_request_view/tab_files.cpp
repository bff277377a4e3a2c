/*
 * Prepares a response body for saving: a file name from the headers, the bytes from the stored
 * form, and the write itself. The steps don't call each other in sequence; the caller takes the
 * decoded bytes and passes them on to the write. Failures come back as error results, so decoding
 * has to be checked before a file is touched.
 */
#include "ui/views/http_request_view/tab_files.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/helpers.hpp"
#include "common/text.hpp"

namespace corvane_client::ui::views::http_request_view {

namespace {

struct ExtensionRule {
    std::string_view first;
    std::string_view second;  // empty: only `first`
    std::string_view extension;
};

// Searched from the top, and the first match wins.
constexpr std::array<ExtensionRule, 11> kExtensions = {{
    {"image/png", "", "png"},
    {"image/jpeg", "image/jpg", "jpg"},
    {"image/gif", "", "gif"},
    {"image/svg", "", "svg"},
    {"image/webp", "", "webp"},
    {"application/pdf", "", "pdf"},
    {"application/zip", "", "zip"},
    {"application/gzip", "application/x-gzip", "gz"},
    {"application/json", "", "json"},
    {"application/xml", "text/xml", "xml"},
    {"text/html", "", "html"},
}};

bool contains(std::string_view text, std::string_view part) {
    // An empty part is found in any text, so without this test the first rule's empty second name
    // would turn every type into "png".
    return !part.empty() && text.find(part) != std::string_view::npos;
}

std::string write_error(std::string_view what) { return fmt::format("Write error: {}", what); }

}  // namespace

std::string_view response_file_extension(std::string_view content_type) {
    for (const auto& rule : kExtensions)
        if (contains(content_type, rule.first) || contains(content_type, rule.second)) return rule.extension;
    return "bin";
}

std::string proposed_response_file_name(const models::HttpResponse& response) {
    std::string_view type = "application/octet-stream";
    for (const auto& [name, value] : response.headers) {
        if (text::iequals_ascii(name, "content-type")) {
            // A view into the response's own header, valid while the response lives.
            type = value;
            break;
        }
    }
    return fmt::format("{}.{}", response.truncated ? "response-partial" : "response", response_file_extension(type));
}

AppResult<std::string> response_body_bytes(const models::HttpResponse& response) {
    // Other encodings are returned as a copy of the stored text.
    if (response.body_encoding != models::BodyEncoding::Base64) return response.body;
    auto bytes = base64::decode(response.body);
    if (!bytes) return err(AppError::serialization("The stored response body is not valid Base64"));
    return std::move(*bytes);
}

AppResult<void> write_file_replacing(const std::string& path, std::string_view bytes) {
    // The lower-level message is kept and gets the prefix in front.
    if (auto written = write_whole_file(path, bytes, FileAccess::Default); !written)
        return err(AppError::io(write_error(written.error().message())));
    return {};
}

}  // namespace corvane_client::ui::views::http_request_view

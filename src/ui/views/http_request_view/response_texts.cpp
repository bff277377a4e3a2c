/*
 * Turns a response's durations, sizes and content type into display texts and choices. The content
 * type is tested by looking for fragments in it, in table order, so parameters after the type
 * don't hinder a match and the first fitting rule wins. The header line and the timeline have
 * formatters of their own, with different units, decimals and limits.
 */
#include "ui/views/http_request_view/response_texts.hpp"

#include <optional>

#include <fmt/format.h>

namespace corvane_client::ui::views::http_request_view {

namespace {

// A content type containing `needle` (letter case as written) gets `value`.
struct Rule {
    std::string_view needle;
    std::string_view value;
};

// The value of the first rule whose needle the content type contains.
template <std::size_t N>
std::optional<std::string_view> first_match(std::string_view content_type, const Rule (&rules)[N]) {
    // Order decides where several needles fit, so a new rule's place in its table matters.
    for (const auto& rule : rules)
        if (content_type.find(rule.needle) != std::string_view::npos) return rule.value;
    return std::nullopt;
}

}  // namespace

std::string format_response_duration(const models::Duration& d) {
    // Joins both parts in nanoseconds: 1 s and 250,000,000 ns make 1.25e9, shown as "1.25s".
    const double ns = static_cast<double>(d.secs) * 1e9 + d.nanos;
    if (ns >= 1e9) return fmt::format("{:.2f}s", ns / 1e9);
    if (ns >= 1e6) return fmt::format("{:.2f}ms", ns / 1e6);
    if (ns >= 1e3) return fmt::format("{:.2f}µs", ns / 1e3);
    return fmt::format("{:.2f}ns", ns);
}

std::string format_response_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
}

std::string content_kind_label(std::string_view ct) {
    // "xml" stands before "image/", so "image/svg+xml" is labelled "XML".
    static constexpr Rule kKinds[] = {
        {"json", "JSON"}, {"html", "HTML"}, {"xml", "XML"}, {"image/", "Image"},
        {"pdf", "PDF"}, {"octet-stream", "Binary"}, {"text/", "Text"},
    };
    if (auto kind = first_match(ct, kKinds)) return std::string(*kind);
    // Without a semicolon find gives npos, and substr then keeps the whole type.
    return std::string(ct.substr(0, ct.find(';')));
}

std::string sending_status_text(const RequestTab& tab, std::chrono::steady_clock::time_point now) {
    const auto* sending = std::get_if<ResponseState::Sending>(&tab.response_state.value);
    // A tab that is not in the sending state counts as 0 ms.
    const auto ms = sending ? std::chrono::duration_cast<std::chrono::milliseconds>(now - sending->started).count() : 0;
    const std::string elapsed =
        ms < 1000 ? std::to_string(ms) + "ms" : fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
    // Tested first, since bytes have usually been received by the time the preview is prepared.
    if (tab.preparing_response) return "Preparing response preview…";
    if (tab.received_bytes > 0)
        return fmt::format("Receiving response… ({}, {:.1f} KB)", elapsed, static_cast<double>(tab.received_bytes) / 1024.0);
    return "Sending request… (" + elapsed + ")";
}

std::string timeline_duration(const models::Duration& d) {
    const double ms = static_cast<double>(d.secs) * 1000.0 + d.nanos / 1e6;
    if (ms < 1.0) return "N/A";
    if (ms >= 1000.0) return fmt::format("{:.2f}s", ms / 1000.0);
    return fmt::format("{:.2f}ms", ms);
}

std::string timeline_size(std::uint64_t bytes) {
    // Exactly 1024 stays "1024 bytes" here, while format_response_size gives "1.0 KB".
    if (bytes <= 1024) return std::to_string(bytes) + " bytes";
    return fmt::format("{:.2f} KB", static_cast<double>(bytes) / 1024.0);
}

std::string_view preview_syntax(std::string_view ct) {
    // "application/xhtml+xml" holds both "html" and "xml" and gets "html", the earlier rule.
    static constexpr Rule kSyntaxes[] = {
        {"json", "json"}, {"html", "html"}, {"xml", "xml"}, {"javascript", "javascript"}, {"ecmascript", "javascript"},
        {"css", "css"}, {"yaml", "yaml"}, {"yml", "yaml"}, {"markdown", "markdown"},
    };
    // The view points at a string literal, so it outlives the call.
    return first_match(ct, kSyntaxes).value_or("text");
}

bool offers_save_file(std::string_view ct) {
    for (std::string_view kind : {"image/", "application/octet-stream", "application/pdf", "application/zip",
                                  "application/gzip", "audio/", "video/"})
        if (ct.find(kind) != std::string_view::npos) return true;
    return false;
}

}  // namespace corvane_client::ui::views::http_request_view

// Export of history entries as a HAR document, a JSON array or a CSV table,
// the format chosen by the extension of the file name.
//
// The entries are the stored rows, whose URL, headers and bodies were
// redacted and scrubbed when they were written; nothing is read back from
// the credential store.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/database_history.hpp"

namespace corvane_client::services {

enum class HistoryExportFormat { Har, Json, Csv };

// The save dialog's filters, in order: "HAR (HTTP Archive)" (har), "JSON"
// (json), "CSV" (csv).
struct HistoryExportFilter {
    std::string_view name;
    std::string_view extension;
};
inline constexpr HistoryExportFilter kHistoryExportFilters[] = {
    {"HAR (HTTP Archive)", "har"}, {"JSON", "json"}, {"CSV", "csv"}};

inline constexpr std::string_view kHistoryExportCancelled = "Export cancelled";

// The part of the file name after its last dot; "har" for a name without a
// dot, with a dot only as its first character, "..", or an extension that
// is not valid UTF-8. "name." gives the empty extension.
std::string history_export_extension(const std::filesystem::path& path);
// "json" and "csv" exactly (case-sensitive); anything else is HAR.
HistoryExportFormat history_export_format(std::string_view extension);

// Two-space indented array of objects with the keys id, method, url,
// status, duration_ms, timestamp, request_data and response_data in this
// order; absent values are null, the stored JSON texts are strings.
std::string history_entries_json(const std::vector<persistence::HistoryEntry>& entries);
// The header record and one record per entry, the same eight fields; RFC
// 4180 quoting, every record ending in a line feed.
std::string history_entries_csv(const std::vector<persistence::HistoryEntry>& entries);
// The HAR 1.2 document of the entries whose stored request and response
// both parse; the others are left out.
std::string history_entries_har(const std::vector<persistence::HistoryEntry>& entries);
std::string history_export_text(const std::vector<persistence::HistoryEntry>& entries, HistoryExportFormat format);

// Writes the entries to the chosen path in the format its extension names
// and returns the notification text: "Exported {} entries to {}" with the
// number of entries given and the extension in upper case, or "Export
// failed: {}" with the error.
std::string export_history_to_path(const std::vector<persistence::HistoryEntry>& entries,
                                   const std::filesystem::path& path);

// Whether the result text is shown as a warning (it contains "failed" or
// "cancelled") rather than a success.
bool history_export_is_warning(std::string_view text);

}  // namespace corvane_client::services

/*
 * Turns history entries into text in one of three formats and writes that text to a file. The
 * extension of the path drives the export: it selects the format and also appears in the
 * notification. JSON and CSV carry over each entry given, while HAR needs a parsed request and
 * response and passes over entries that lack either. Failure is reported in the returned text,
 * which the warning check later classifies by its wording.
 */
#include "services/history_export.hpp"

#include "common/helpers.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "export/har.hpp"
#include "models/request.hpp"

namespace corvane_client::services {

namespace {

constexpr std::string_view kDefaultExtension = "har";

// An absent number gives an empty CSV field, which keeps it distinct from a real 0.
template <class T>
std::string number_or_empty(const std::optional<T>& v) {
    return v ? std::to_string(*v) : std::string();
}

}  // namespace

std::string history_export_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::string(kDefaultExtension);
    // The last dot counts, so "run.1.csv" gives "csv"; a dot at position 0, as in ".csv", marks a
    // hidden name and not an extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string(kDefaultExtension);
    std::string extension = name.substr(dot + 1);
    if (!text::is_valid_utf8(extension)) return std::string(kDefaultExtension);
    return extension;
}

// An unknown or empty extension still produces a HAR document, and the file keeps the name that
// was chosen.
HistoryExportFormat history_export_format(std::string_view extension) {
    if (extension == "json") return HistoryExportFormat::Json;
    if (extension == "csv") return HistoryExportFormat::Csv;
    return HistoryExportFormat::Har;
}

std::string history_entries_json(const std::vector<persistence::HistoryEntry>& entries) {
    json::Writer w(2);
    // Returns the writer from both branches so that the conditional has one type; null keeps an
    // absent text apart from an empty one.
    const auto optional_string = [&w](const std::optional<std::string>& s) -> json::Writer& {
        return s ? w.string(*s) : w.null();
    };
    w.begin_array();
    for (const auto& e : entries) {
        w.begin_object();
        w.key("id").integer(e.id);
        w.key("method").string(e.method);
        w.key("url").string(e.url);
        w.key("status");
        e.status ? w.uinteger(*e.status) : w.null();
        w.key("duration_ms");
        e.duration_ms ? w.integer(*e.duration_ms) : w.null();
        w.key("timestamp").string(e.timestamp);
        w.key("request_data");
        optional_string(e.request_data);
        w.key("response_data");
        optional_string(e.response_data);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::string history_entries_csv(const std::vector<persistence::HistoryEntry>& entries) {
    // The column order here must match the order of the fields appended below.
    std::string out = "id,method,url,status,duration_ms,timestamp,request_data,response_data\n";
    for (const auto& e : entries) {
        out += std::to_string(e.id);
        // Numbers go in unquoted because digits and a sign never need CSV quoting. Absent texts
        // become empty ones, so unlike the JSON form this one does not tell the two apart.
        for (const std::string& field :
             {csv_field(e.method), csv_field(e.url), number_or_empty(e.status), number_or_empty(e.duration_ms),
              csv_field(e.timestamp), csv_field(e.request_data.value_or("")), csv_field(e.response_data.value_or(""))}) {
            out += ',';
            out += field;
        }
        out += '\n';
    }
    return out;
}

std::string history_entries_har(const std::vector<persistence::HistoryEntry>& entries) {
    std::vector<export_::HistoryPair> pairs;
    for (const auto& e : entries) {
        // Both halves are needed for a pair; an entry without a stored response, for instance, is
        // skipped without failing the export.
        if (!e.request_data || !e.response_data) continue;
        auto request = models::parse_http_request_json(*e.request_data);
        auto response = models::parse_http_response_json(*e.response_data);
        if (!request || !response) continue;
        pairs.emplace_back(std::move(*request), std::move(*response));
    }
    return export_::export_history_har(pairs);
}

std::string history_export_text(const std::vector<persistence::HistoryEntry>& entries, HistoryExportFormat format) {
    switch (format) {
        case HistoryExportFormat::Json: return history_entries_json(entries);
        case HistoryExportFormat::Csv: return history_entries_csv(entries);
        // Leaves the switch so that the HAR return below also ends the function for a value
        // outside the enumerators.
        case HistoryExportFormat::Har: break;
    }
    return history_entries_har(entries);
}

std::string export_history_to_path(const std::vector<persistence::HistoryEntry>& entries,
                                   const std::filesystem::path& path) {
    const std::string extension = history_export_extension(path);
    // The whole text is built before the file is touched.
    const std::string content = history_export_text(entries, history_export_format(extension));
    auto written = write_whole_file(path, content, FileAccess::Default);
    if (!written) return "Export failed: " + written.error().message();
    return "Exported " + std::to_string(entries.size()) + " entries to " + text::to_upper(extension);
}

bool history_export_is_warning(std::string_view text) {
    // Depends on the lower-case wording of the failure and cancel texts. The success text shows
    // the extension in upper case, so a file named "a.failed" reads "FAILED" and is not taken for
    // a warning.
    return text.find("failed") != std::string_view::npos || text.find("cancelled") != std::string_view::npos;
}

}  // namespace corvane_client::services

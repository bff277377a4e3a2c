#include "services/history_export.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/helpers.hpp"
#include "export/har12_check.hpp"
#include "models/request.hpp"
#include "../persistence/db_fixture.hpp"

namespace corvane_client::services {
namespace {

using persistence::HistoryEntry;

// A stored row as the history writer leaves it: the URL already redacted.
HistoryEntry entry(std::int32_t id, bool with_response = true) {
    models::HttpRequest request;
    request.method = models::HttpMethod(models::HttpMethod::Kind::Post);
    request.url = "https://api.test/items?api_key=__redacted__";
    request.headers = {{"Authorization", "__redacted__"}, {"Content-Type", "application/json"}};
    request.body = R"({"n":)" + std::to_string(id) + "}";
    models::HttpResponse response;
    response.url = request.url;
    response.status = 201;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"ok":true})";
    response.size = response.body.size();

    HistoryEntry e;
    e.id = id;
    e.method = "POST";
    e.url = request.url;
    e.status = 201;
    e.duration_ms = 12;
    e.timestamp = "1700000000";
    e.request_data = models::http_request_to_json(request);
    if (with_response) e.response_data = models::http_response_to_json(response);
    return e;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "text does not end with a line feed";
    return out;
}

TEST(HistoryExport, ExtensionChoosesTheFormatCaseSensitively) {
    struct Case {
        const char* path;
        const char* extension;
        HistoryExportFormat format;
    };
    const Case cases[] = {
        {"/tmp/report.csv", "csv", HistoryExportFormat::Csv},   {"history.json", "json", HistoryExportFormat::Json},
        {"history.JSON", "JSON", HistoryExportFormat::Har},     {"/tmp/noext", "har", HistoryExportFormat::Har},
        {"/tmp/.hidden", "har", HistoryExportFormat::Har},      {"..", "har", HistoryExportFormat::Har},
        {"a.b.txt", "txt", HistoryExportFormat::Har},           {"name.", "", HistoryExportFormat::Har},
        {"dir.csv/file", "har", HistoryExportFormat::Har},
    };
    for (const auto& c : cases) {
        const auto ext = history_export_extension(c.path);
        EXPECT_EQ(ext, c.extension) << c.path;
        EXPECT_EQ(history_export_format(ext), c.format) << c.path;
    }
}

TEST(HistoryExport, CsvQuotesOnlyWhereNeededAndLeavesAbsentValuesEmpty) {
    auto bare = entry(-7, false);
    bare.status.reset();
    bare.duration_ms.reset();
    bare.request_data.reset();
    bare.url = "https://api.test/a,b";
    const auto text = history_entries_csv({entry(1), bare});
    const auto rows = lines(text);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "id,method,url,status,duration_ms,timestamp,request_data,response_data");
    EXPECT_EQ(rows[2], "-7,POST,\"https://api.test/a,b\",,,1700000000,,");
    const std::string quoted_request = csv_field(*entry(1).request_data);
    EXPECT_EQ(quoted_request.front(), '"');
    EXPECT_NE(rows[1].find(quoted_request), std::string::npos);
    EXPECT_NE(quoted_request.find("\"\"method\"\""), std::string::npos);  // inner quotes doubled
}

TEST(HistoryExport, JsonKeepsTheKeyOrderAndEmbedsStoredTextsAsStrings) {
    auto bare = entry(2, false);
    bare.status.reset();
    bare.duration_ms.reset();
    const auto text = history_entries_json({entry(1), bare});
    const auto doc = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(doc.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "method", "url", "status", "duration_ms", "timestamp",
                                              "request_data", "response_data"}));
    EXPECT_EQ(doc[0]["request_data"], *entry(1).request_data);
    EXPECT_TRUE(doc[1]["status"].is_null());
    EXPECT_TRUE(doc[1]["duration_ms"].is_null());
    EXPECT_TRUE(doc[1]["response_data"].is_null());
    EXPECT_NE(text.find("\n  {\n    \"id\": 1,\n    \"method\": \"POST\",\n"), std::string::npos) << text;
}

TEST(HistoryExport, HarLeavesOutIncompleteEntriesButReportsEveryEntry) {
    persistence::testing::TempDir dir;
    std::vector<HistoryEntry> entries;
    for (int i = 1; i <= 10; ++i) entries.push_back(entry(i, i > 3));
    entries[4].request_data = "not json";

    const auto path = dir.path() / "history.txt";
    EXPECT_EQ(export_history_to_path(entries, path), "Exported 10 entries to TXT");
    auto written = read_whole_file(path);
    ASSERT_TRUE(written);
    EXPECT_TRUE(test_har12::har12_problems(*written).empty()) << *written;
    const auto har = nlohmann::json::parse(*written);
    ASSERT_EQ(har["log"]["entries"].size(), 6u);
    EXPECT_EQ(har["log"]["entries"][0]["request"]["postData"]["text"], R"({"n":4})");

    EXPECT_EQ(export_history_to_path(entries, dir.path() / "h.csv"), "Exported 10 entries to CSV");
    EXPECT_EQ(lines(*read_whole_file(dir.path() / "h.csv")).size(), 11u);
}

TEST(HistoryExport, WriteFailureAndCancelAreWarnings) {
    persistence::testing::TempDir dir;
    const auto text = export_history_to_path({entry(1)}, dir.path() / "missing" / "out.json");
    EXPECT_EQ(text.rfind("Export failed: ", 0), 0u) << text;
    EXPECT_TRUE(history_export_is_warning(text));
    EXPECT_TRUE(history_export_is_warning(kHistoryExportCancelled));
    EXPECT_FALSE(history_export_is_warning("Exported 1 entries to JSON"));
}

}  // namespace
}  // namespace corvane_client::services

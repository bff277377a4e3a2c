// JSON bodies that a plain parse does not account for to their last byte
// (a byte-order mark in front, as editors on Windows save them, or a
// repeated member name) through each road that redacts a body: import,
// export and history. None of them keeps a password.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../persistence/db_fixture.hpp"
#include "../persistence/memory_store_fixture.hpp"
#include "models/request.hpp"
#include "models/request_config.hpp"
#include "services/collection_export.hpp"
#include "services/collection_import.hpp"
#include "services/history_service.hpp"
#include "services/response_preparation.hpp"

namespace corvane_client::persistence {
namespace {

using namespace corvane_client::services;

const std::string kMark = "\xEF\xBB\xBF";

struct MarkedBody {
    std::string text;
    std::string secret;
    bool keeps_mark;  // the redacted text still begins with the mark
};

std::vector<MarkedBody> marked_bodies() {
    return {
        {kMark + "{\"user\": \"bob\", \"password\": \"bom-pw-1111\"}", "bom-pw-1111", true},
        {"\n  " + kMark + "{\n  \"password\": \"bom-pw-2222\"\n}", "bom-pw-2222", true},
        // JSON only after a mark, in a string of the body
        {"{\"data\": \"" + kMark + "{\\\"password\\\": \\\"bom-pw-3333\\\"}\"}", "bom-pw-3333", false},
        {"{\"password\": \"dup-pw-4444\", \"password\": \"\"}", "dup-pw-4444", false},
    };
}

void expect_redacted(const std::string& where, const std::string& text, const MarkedBody& body) {
    EXPECT_EQ(text.find(body.secret), std::string::npos) << where << ": " << text;
    if (body.keeps_mark) {
        EXPECT_NE(text.find(kMark + "{"), std::string::npos) << where << ": " << text;
    }
}

class MarkedBodies : public testing::MemoryStoreTest {
protected:
    Database db = testing::memory_db_with_schema();
};

TEST_F(MarkedBodies, ImportStoresThemRedacted) {
    std::string requests;
    for (const auto& body : marked_bodies()) {
        if (!requests.empty()) requests += ",";
        requests += R"({"name":"r","method":"POST","url":"https://api.test/","body_type":"Json","body":)" +
                    json::to_text(body.text) + "}";
    }
    auto result = import_collection_json(db, *store, R"({"collection":{"name":"c"},"requests":[)" + requests + "]}",
                                         std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    const auto stored = testing::column_texts(db, "SELECT body FROM collection_requests ORDER BY id");
    ASSERT_EQ(stored.size(), marked_bodies().size());
    for (std::size_t i = 0; i < stored.size(); ++i) expect_redacted("import", stored[i], marked_bodies()[i]);
    EXPECT_EQ(stored[0], kMark + "{\"user\": \"bob\", \"password\": \"__redacted__\"}");
}

TEST_F(MarkedBodies, ExportWritesThemRedacted) {
    auto c = *insert_collection(db, "c", std::nullopt);
    for (const auto& body : marked_bodies()) {
        NewCollectionRequest n;
        n.collection_id = c.id;
        n.name = "r";
        n.method = "POST";
        n.url = "https://api.test/";
        n.body_type = models::BodyType::Json;
        n.body = body.text;
        ASSERT_TRUE(insert_collection_request(db, n).ok());
    }
    auto file = load_collection_for_export(db, store.get(), c.id);
    ASSERT_TRUE(file.ok()) << file.error().to_string();
    ASSERT_EQ(file->requests.size(), marked_bodies().size());
    for (std::size_t i = 0; i < file->requests.size(); ++i)
        expect_redacted("export", file->requests[i].body.value_or(""), marked_bodies()[i]);
    const std::string text = import_::write_collection_file(*file);
    for (const auto& body : marked_bodies()) EXPECT_EQ(text.find(body.secret), std::string::npos) << text;
}

TEST_F(MarkedBodies, HistoryKeepsThemRedacted) {
    for (const auto& body : marked_bodies()) {
        models::HttpResponse response;
        response.url = "https://api.test/";
        response.status = 200;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = body.text;
        response.size = body.text.size();
        const std::string request = models::http_request_to_json(models::HttpRequest{
            models::HttpMethod{}, "https://api.test/", {{"Content-Type", "application/json"}}, body.text,
            models::default_request_config(), {}, std::nullopt});
        auto prepared = prepare_response_worker({}, response, request);
        ASSERT_TRUE(prepared->history_request_json);
        const auto request_record = nlohmann::json::parse(*prepared->history_request_json);
        const auto response_record = nlohmann::json::parse(prepared->history_response_json);
        expect_redacted("history request", request_record["body"].get<std::string>(), body);
        expect_redacted("history response", response_record["body"].get<std::string>(), body);

        auto id = insert_history_row(db, "POST", response.url, 200, 1, prepared->history_request_json,
                                     prepared->history_response_json);
        ASSERT_TRUE(id.ok()) << id.error().to_string();
    }
    for (const auto& row : testing::column_texts(db, "SELECT request_data || response_data FROM request_history"))
        for (const auto& body : marked_bodies()) EXPECT_EQ(row.find(body.secret), std::string::npos) << row;
}

}  // namespace
}  // namespace corvane_client::persistence

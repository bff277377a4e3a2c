// One request from the send to its history row: no secret value may reach
// the database file, its log included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#include "../persistence/db_fixture.hpp"
#include "models/request.hpp"
#include "services/history_service.hpp"
#include "services/request_execution.hpp"
#include "services/response_preparation.hpp"
#include "support/async.hpp"
#include "support/test_server.hpp"

namespace corvane_client::services {
namespace {

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HistoryEndToEnd, SecretsNeverReachTheDatabaseFile) {
    const std::string token = "Bearer-Tok-9f8e7d";
    const std::string password = "Url-Pass-5566";
    corvane_test::TestServer server([&](const corvane_test::TestRequest& req) {
        const std::string auth = req.header("Authorization").value_or("");
        return corvane_test::TestResponse::text(200, R"({"you_sent":")" + auth + R"(","ok":true})", "application/json");
    });
    std::string url = server.url("/echo");
    url.insert(url.find("//") + 2, "bob:" + password + "@");

    models::HttpRequest request;
    request.method = models::HttpMethod(models::HttpMethod::Kind::Post);
    request.url = url;
    request.config = models::default_request_config();
    request.auth = models::Auth(models::Auth::BearerToken{token});
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};  // as assembled
    request.body = R"({"note":"token is )" + token + R"("})";

    models::VariableContext vars;
    http_client::ClientCache cache;
    BlockingPool pool;
    auto outcome = corvane_test::run_sync(execute_request(pool, request, {}, vars, cache, cookie::make_shared_jar(),
                                                          models::kDefaultMaxBodySize));
    ASSERT_TRUE(outcome.ok()) << outcome.error().to_string();
    ASSERT_NE(outcome->response.body.find(token), std::string::npos) << outcome->response.body;  // echoed

    auto prepared = prepare_response_worker(outcome->secret_values, outcome->response,
                                            models::http_request_to_json(outcome->request));
    persistence::testing::TempDir dir;
    const auto path = dir.path() / "history.db";
    {
        auto db = persistence::open_database(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(persistence::init_schema(*db).ok());
    }
    HistoryWriteInput input{path,
                            "POST",
                            prepared->history_url,
                            prepared->response.status,
                            10,
                            prepared->history_request_json,
                            prepared->history_response_json};
    auto entry = write_history_worker(std::move(input));
    ASSERT_TRUE(entry.ok()) << entry.error();

    auto db = persistence::open_database(path);
    ASSERT_TRUE(db.ok());
    auto row = load_history_row(*db, entry->id);
    ASSERT_TRUE(row.ok());
    EXPECT_NE(row->url.find("__redacted__"), std::string::npos) << row->url;
    ASSERT_TRUE(row->request_data && row->response_data);
    EXPECT_NE(row->request_data->find("__redacted__"), std::string::npos);
    auto response = nlohmann::json::parse(*row->response_data);
    auto body = nlohmann::json::parse(response["body"].get<std::string>());
    EXPECT_NE(body["you_sent"].get<std::string>().find("__redacted__"), std::string::npos);
    EXPECT_EQ(body["ok"], true);

    const std::string bytes = file_bytes(path) + file_bytes(path.string() + "-wal");
    for (const auto& secret : {token, password}) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace corvane_client::services

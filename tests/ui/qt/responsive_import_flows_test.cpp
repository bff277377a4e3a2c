// A collection with hundreds of credentials imported through the real
// window into the session's Secret Service (gnome-keyring), while another
// process keeps asking the window over AT-SPI where it is, as a screen
// reader does: every answer comes within 200 ms, the panel says that the
// import runs and offers no second one meanwhile, and the rows and entries
// arrive whole.
//
// ImportWhileTheWindowAnswers starts this binary again inside
// atspi_session.sh with a keyring of its own, where the flow runs; the
// prober is atspi_answers.py (Debian's pyatspi).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <QProcess>
#include <nlohmann/json.hpp>

#include "atspi_window.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace services = corvane_client::services;
namespace persistence = corvane_client::persistence;
using namespace std::chrono_literals;

constexpr int kTokenRequests = 300;
constexpr double kAnswerLimitMs = 200;

std::string token_of(int i) { return "tok-" + std::to_string(i) + "-SECRET"; }
std::string token_request_name(int i) { return "Call " + std::to_string(i); }

// A Postman collection of `count` requests in three folders, each with a
// Bearer token of its own.
std::string token_collection(int count) {
    nlohmann::json folders = nlohmann::json::array();
    for (int f = 0; f < 3; ++f) folders.push_back({{"name", "Area " + std::to_string(f)}, {"item", nlohmann::json::array()}});
    for (int i = 0; i < count; ++i) {
        nlohmann::json auth = {{"type", "bearer"},
                               {"bearer", {{{"key", "token"}, {"value", token_of(i)}, {"type", "string"}}}}};
        folders[i % 3]["item"].push_back(
            {{"name", token_request_name(i)},
             {"request", {{"method", "GET"}, {"url", "https://api.test/items/" + std::to_string(i)}, {"auth", auth}}}});
    }
    return nlohmann::json{{"info",
                           {{"name", "Tokens"},
                            {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
                          {"item", folders}}
        .dump();
}

class ResponsiveImportFlow : public corvane_test::AtSpiWindow {
protected:
    void SetUp() override {
        if (!std::getenv("CORVANE_ATSPI_FLOW")) GTEST_SKIP() << "runs inside atspi_session.sh (ImportWhileTheWindowAnswers)";
        if (!std::getenv("CORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "needs the session's Secret Service";
        shell_store = services::make_secret_service_store();
        open_on_bus();
    }

    // Settles until the prober has written a line holding `text`.
    bool prober_says(QProcess& prober, const std::string& text, std::string& out) {
        return ui_.wait_until(
            [&] {
                out += prober.readAllStandardOutput().toStdString();
                return out.find(text) != std::string::npos;
            },
            90s);
    }
};

}  // namespace

TEST_F(ResponsiveImportFlow, HundredsOfCredentialsImportWhileTheWindowAnswers) {
    const fs::path file = dir_ / "tokens.json";
    std::ofstream(file) << token_collection(kTokenRequests);
    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    const auto import = ui_.button("Collection");
    ASSERT_TRUE(import);

    QProcess prober;
    prober.start("/usr/bin/python3", {QString::fromStdString((corvane_test::atspi_scripts_dir() / "atspi_answers.py").string()),
                                      QString::number(QCoreApplication::applicationPid())});
    std::string said;
    ASSERT_TRUE(prober_says(prober, "ready", said)) << said << prober.readAllStandardError().toStdString();

    // The file dialog, by the names and roles it offers.
    ASSERT_TRUE(ui_.press(import));
    const auto name_field = ui_.input("File name:");
    ASSERT_TRUE(name_field) << ui_.tree();
    ASSERT_TRUE(ui_.set_text(name_field, file.string()));
    const auto open_button = ui_.button("Open");
    ASSERT_TRUE(open_button);
    prober.write("go\n");
    ASSERT_TRUE(ui_.press(open_button));

    // While the entries are written the panel says so and offers no other
    // import; the tree gets the collection when all are in.
    bool noticed = false, held_back = true;
    const auto done = [&] {
        for (const auto& n : state().notifications.items())
            if (n.text.starts_with("Imported ") || n.text.starts_with("Import failed")) return true;
        return false;
    };
    ASSERT_TRUE(ui_.wait_until(
        [&] {
            if (ui_.shows("Importing tokens.json...")) {
                if (!noticed) shoot("import-running");
                noticed = true;
                held_back = held_back && !ui_.enabled(ui_.button("Collection"));
            }
            return done();
        },
        200s));
    prober.closeWriteChannel();
    ASSERT_TRUE(ui_.wait_until([&] { return prober.state() == QProcess::NotRunning; }, 60s));
    said += prober.readAllStandardOutput().toStdString();
    shoot("import-done");

    // Every answer of the bus came within the limit.
    const auto report = nlohmann::json::parse(said.substr(std::min(said.find('{'), said.size())), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << said;
    const auto times = report["times_ms"].get<std::vector<double>>();
    const double slowest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    std::cout << "Answers over AT-SPI during the import: " << times.size() << ", the slowest " << slowest << " ms\n";
    EXPECT_GE(times.size(), 5u) << "the import ended before the window was asked: " << said;
    EXPECT_EQ(report["failures"], 0) << said;
    EXPECT_LT(slowest, kAnswerLimitMs) << "the window did not answer for " << slowest << " ms";
    EXPECT_TRUE(noticed) << "the panel never said that the import runs";
    EXPECT_TRUE(held_back) << "a second import was offered while the first ran";

    bool imported = false;
    for (const auto& n : state().notifications.items())
        imported |= n.text == "Imported " + std::to_string(kTokenRequests) + " requests into Tokens";
    ASSERT_TRUE(imported) << ui_.tree();
    EXPECT_TRUE(ui_.enabled(ui_.button("Collection")));

    // The rows, read back from the database file, and their entries from the
    // Secret Service, all of them.
    auto db = persistence::open_database(database());
    ASSERT_TRUE(db);
    ASSERT_EQ(state().collections_view.collections.size(), 1u);
    auto rows = persistence::list_requests_in_tree_order(*db, state().collections_view.collections[0].id);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(kTokenRequests));
    auto folders = persistence::list_collection_folders(*db, state().collections_view.collections[0].id);
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->size(), 3u);
    std::map<std::string, int> wanted;
    for (int i = 0; i < kTokenRequests; ++i) wanted[token_request_name(i)] = i;
    services::SecretSnapshot entries(*shell_store);
    entries.prefetch(services::saved_requests_secret_accounts(*rows));
    for (const auto& row : *rows) {
        ASSERT_TRUE(wanted.contains(row.name)) << row.name;
        EXPECT_EQ(row.auth_data->find("SECRET"), std::string::npos) << row.name;
        auto token = services::get_secret(entries, services::SecretCategory::Auth, services::saved_request_key(row), "token");
        ASSERT_TRUE(token) << row.name << ": " << token.error().to_string();
        EXPECT_EQ(*token, token_of(wanted[row.name])) << row.name;
        wanted.erase(row.name);
    }
    EXPECT_TRUE(wanted.empty());
}

// Runs the flow above on its own display, accessibility bus and keyring.
TEST(AtSpi, ImportWhileTheWindowAnswers) {
    if (std::getenv("CORVANE_ATSPI_FLOW")) GTEST_SKIP() << "the flow itself runs here";
    corvane_test::run_in_atspi_session("ResponsiveImportFlow.*", 1, true);
}

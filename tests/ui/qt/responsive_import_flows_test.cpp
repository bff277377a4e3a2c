// A collection with hundreds of credentials imported through the real
// window into the session's Secret Service (gnome-keyring), while another
// process keeps asking the window over AT-SPI where it is, as a screen
// reader does: every answer comes within 200 ms, the panel says that the
// import runs and offers no second one meanwhile (nor does the File menu),
// and the rows and entries arrive whole. And a collection of 20,000 saved
// requests, one with a body of 100 MB, open in the tree while a folder is
// renamed and the large request moved: every answer again within 200 ms,
// and the tree shows both changes.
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

#include <QAction>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "atspi_window.hpp"
#include "persistence/collection_bulk.hpp"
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
constexpr int kHugeRequests = 20000;
constexpr std::size_t kHugeBody = std::size_t{100} << 20;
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
    }

    // Starts the prober (atspi_answers.py) and waits for its "ready".
    void start_prober(QProcess& prober, std::string& said) {
        prober.start("/usr/bin/python3",
                     {QString::fromStdString((corvane_test::atspi_scripts_dir() / "atspi_answers.py").string()),
                      QString::number(QCoreApplication::applicationPid())});
        ASSERT_TRUE(prober_says(prober, "ready", said)) << said << prober.readAllStandardError().toStdString();
    }

    // Ends the prober and checks its report: at least five answers, none
    // failed, each within the limit.
    void expect_answers_in_time(QProcess& prober, std::string& said, const std::string& during) {
        prober.closeWriteChannel();
        ASSERT_TRUE(ui_.wait_until([&] { return prober.state() == QProcess::NotRunning; }, 60s));
        said += prober.readAllStandardOutput().toStdString();
        const auto report = nlohmann::json::parse(said.substr(std::min(said.find('{'), said.size())), nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << said;
        const auto times = report["times_ms"].get<std::vector<double>>();
        const double slowest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        std::cout << "Answers over AT-SPI " << during << ": " << times.size() << ", the slowest " << slowest << " ms\n";
        EXPECT_GE(times.size(), 5u) << during << " ended before the window was asked: " << said;
        EXPECT_EQ(report["failures"], 0) << said;
        EXPECT_LT(slowest, kAnswerLimitMs) << "the window did not answer for " << slowest << " ms " << during;
    }

    // Whether the File menu offers the item (as the menu would show it).
    bool menu_offers(const std::string& label) {
        for (auto* action : window()->findChildren<QAction*>())
            if (action->text().toStdString() == label) return action->isEnabled();
        ADD_FAILURE() << "no menu item " << label;
        return false;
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
    open_on_bus();
    const fs::path file = dir_ / "tokens.json";
    std::ofstream(file) << token_collection(kTokenRequests);
    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    const auto import = ui_.button("Collection");
    ASSERT_TRUE(import);
    EXPECT_TRUE(menu_offers("Import Corvane or Postman Collection..."));

    QProcess prober;
    std::string said;
    start_prober(prober, said);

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
                held_back = held_back && !ui_.enabled(ui_.button("Collection")) &&
                            !menu_offers("Import Corvane or Postman Collection...") && !menu_offers("Import HAR...") &&
                            !menu_offers("Import OpenAPI/Swagger...");
            }
            return done();
        },
        200s));
    expect_answers_in_time(prober, said, "during the import");
    shoot("import-done");
    EXPECT_TRUE(noticed) << "the panel never said that the import runs";
    EXPECT_TRUE(held_back) << "a second import was offered while the first ran";
    EXPECT_TRUE(menu_offers("Import Corvane or Postman Collection..."));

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

// 20,000 saved requests of one collection, written straight into the
// database file: "Item 0" at the top with a body of 100 MB, the others in
// the folders "Inbox" and "Archive".
void store_huge_collection(const fs::path& file) {
    auto db = persistence::open_database(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(persistence::init_schema(*db));
    auto huge = persistence::insert_collection(*db, "Huge", std::nullopt);
    ASSERT_TRUE(huge);
    auto inbox = persistence::insert_collection_folder(*db, huge->id, "Inbox", std::nullopt);
    auto archive = persistence::insert_collection_folder(*db, huge->id, "Archive", std::nullopt);
    ASSERT_TRUE(inbox && archive);
    auto tx = persistence::Transaction::begin(*db);
    ASSERT_TRUE(tx);
    for (int i = 0; i < kHugeRequests; ++i) {
        persistence::NewCollectionRequest r;
        r.collection_id = huge->id;
        if (i > 0) r.folder_id = i % 2 ? inbox->id : archive->id;
        r.name = "Item " + std::to_string(i);
        r.method = i == 0 ? "POST" : "GET";
        r.url = "https://api.test/items/" + std::to_string(i);
        if (i == 0) {
            r.body = std::string(kHugeBody, 'x');
            r.body_type = corvane_client::models::BodyType::Text;
        }
        ASSERT_TRUE(persistence::insert_collection_request_at(*db, std::move(r), i + 1));
    }
    ASSERT_TRUE(tx->commit());
}

TEST_F(ResponsiveImportFlow, HugeCollectionEditedWhileTheWindowAnswers) {
    store_huge_collection(database());
    open_on_bus();
    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    ASSERT_TRUE(ui_.press(ui_.button("Huge")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("POST Item 0", {QAccessible::Button}).has_value(); }, 60s))
        << ui_.tree();

    QProcess prober;
    std::string said;
    start_prober(prober, said);
    prober.write("go\n");
    // A folder renamed with its inline editor.
    ASSERT_TRUE(ui_.press(ui_.button("Rename Inbox")));
    const auto name = ui_.input("Rename...");
    ASSERT_TRUE(name) << ui_.tree();
    ASSERT_TRUE(ui_.set_text(name, "Inbox 2026"));
    ASSERT_TRUE(ui_.press(ui_.button("Save name")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("Inbox 2026", {QAccessible::Button}).has_value(); }, 60s))
        << ui_.tree();
    // The request with the large body moved into the other folder by its menu.
    ASSERT_TRUE(ui_.open_context_menu(ui_.button("POST Item 0")));
    ASSERT_TRUE(ui_.press(ui_.menu_item("Move to Folder...")));
    ASSERT_TRUE(ui_.press(ui_.button("Move to Archive")));
    ASSERT_TRUE(ui_.wait_until([&] { return !ui_.find("POST Item 0", {QAccessible::Button}).has_value(); }, 60s))
        << "the moved request left the top of the collection";
    ASSERT_TRUE(ui_.wait_until(
        [&] {
            const auto* moved = corvane_client::ui::app::find_tree_request(state().collections_view, 1);
            return moved && moved->folder_id && moved->name == "Item 0";
        },
        60s));
    // The window kept answering a little longer, as a reader goes on asking.
    (void)ui_.wait_until([] { return false; }, 1s);
    expect_answers_in_time(prober, said, "while the tree was edited");
    shoot("huge-collection-edited");

    auto db = persistence::open_database(database());
    ASSERT_TRUE(db);
    auto folders = persistence::list_collection_folders(*db, state().collections_view.collections.at(0).id);
    ASSERT_TRUE(folders);
    bool renamed = false;
    for (const auto& f : *folders) renamed = renamed || f.name == "Inbox 2026";
    EXPECT_TRUE(renamed);
    auto moved = persistence::get_collection_request(*db, 1);
    ASSERT_TRUE(moved && *moved);
    EXPECT_TRUE((*moved)->folder_id.has_value());
    EXPECT_EQ((*moved)->body->size(), kHugeBody);
}

// Each runs its flow above on a display, accessibility bus and keyring of
// its own.
TEST(AtSpi, ImportWhileTheWindowAnswers) {
    if (std::getenv("CORVANE_ATSPI_FLOW")) GTEST_SKIP() << "the flow itself runs here";
    corvane_test::run_in_atspi_session("ResponsiveImportFlow.HundredsOfCredentialsImportWhileTheWindowAnswers", 1, true);
}

TEST(AtSpi, HugeCollectionEditedWhileTheWindowAnswers) {
    if (std::getenv("CORVANE_ATSPI_FLOW")) GTEST_SKIP() << "the flow itself runs here";
    corvane_test::run_in_atspi_session("ResponsiveImportFlow.HugeCollectionEditedWhileTheWindowAnswers", 1, true);
}

// The collections sidebar in the real window, offscreen, on a temporary
// database and an in-memory credential store: a collection with a nested
// folder, a tab with Bearer auth and a secret header saved into it and
// reopened and sent to the loopback server, rename, move and delete with
// confirmation, imports and exports through the file dialogs. Screenshots
// of the nested tree, an inline editor and a context menu. A quit during
// an import, with the window in a process of its own and a gnome-keyring.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include "../../cli/private_keyring.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "qt_fixture.hpp"
#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_deps.hpp"
#include "support/test_server.hpp"
#include "ui/qt/app_window.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;
namespace models = corvane_client::models;
namespace persistence = corvane_client::persistence;
using namespace std::chrono_literals;
using CM = corvane_client::ui::app::CollectionMessage;

namespace {

void collect_buttons(QAccessibleInterface* node, const std::string& name, QAccessible::Role role,
                     std::vector<QAbstractButton*>& out, int depth = 0) {
    if (!node || depth > 80) return;
    if (!node->state().invisible && node->role() == role && node->text(QAccessible::Name).toStdString() == name)
        if (auto* b = qobject_cast<QAbstractButton*>(node->object())) out.push_back(b);
    for (int i = 0; i < node->childCount(); ++i) collect_buttons(node->child(i), name, role, out, depth + 1);
}

// The visible control of that name and role (a button, a menu entry).
QAbstractButton* button(QWidget* root, const std::string& name, QAccessible::Role role = QAccessible::Button) {
    std::vector<QAbstractButton*> found;
    collect_buttons(QAccessible::queryAccessibleInterface(root), name, role, found);
    for (auto* b : found)
        if (b->isVisible()) return b;
    return nullptr;
}

QLineEdit* edit(QWidget* root, const char* id) {
    for (auto* e : root->findChildren<QLineEdit*>(QString::fromLatin1(id)))
        if (e->isVisible()) return e;
    return nullptr;
}

// A shown label of that text (an elided one carries it whole in its name).
bool has_label(QWidget* window, const std::string& text) {
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && (label->text().toStdString() == text || label->accessibleName().toStdString() == text))
            return true;
    return false;
}

// The open context menu: a layer of the window it belongs to.
QWidget* popup() {
    for (auto* top : QApplication::topLevelWidgets())
        for (auto* menu : top->findChildren<QWidget*>("context-menu"))
            if (menu->isVisible()) return menu;
    return nullptr;
}

QFileDialog* file_dialog() {
    for (auto* top : QApplication::topLevelWidgets())
        for (auto* d : top->findChildren<QFileDialog*>())
            if (d->isVisible()) return d;
    for (auto* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) return d;
    return nullptr;
}

template <class Pred>
bool wait_for(ui::qt::ProgramHost& host, Pred done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        host.process_events();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void shoot(const QPixmap& picture, const std::string& name) {
    const auto dir = fs::path(CORVANE_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / name).string()))) << name;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CollectionsWindowTest : public corvane_test::QtTest {
protected:
    CollectionsWindowTest() {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("corvane-collections-window-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        store_ = std::make_shared<corvane_test::InMemorySecretStore>();
    }
    ~CollectionsWindowTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    app::ShellContext context() const {
        return app::ShellContext{[path = db_file()] { return corvane_client::AppResult<fs::path>(path); }, {}, store_};
    }
    fs::path db_file() const { return dir_ / "corvane.db"; }

    fs::path dir_;
    std::shared_ptr<corvane_test::InMemorySecretStore> store_;
};

}  // namespace

TEST_F(CollectionsWindowTest, CollectionsRoundTripInTheRealWindow) {
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        const bool authorized = r.header("Authorization") == "Bearer tok-SECRET-1" && r.header("X-Api-Key") == "hdr-SECRET-2";
        return corvane_test::TestResponse::text(authorized ? 200 : 401, R"({"ok":true})", "application/json");
    });
    corvane_test::TestAppWindow window(context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    const auto& tree = program.state().collections_view;
    // As a person does: once the control is there and can be pressed (an
    // import or export that runs keeps the others disabled until it ends).
    auto click = [&](const std::string& control) {
        QAbstractButton* b = nullptr;
        EXPECT_TRUE(wait_for(host, [&] { return (b = button(w, control)) != nullptr && b->isEnabled(); })) << control;
        if (b) QTest::mouseClick(b, Qt::LeftButton);
        host.process_events();
    };
    auto type_into = [&](const char* id, const std::string& text) {
        QLineEdit* e = nullptr;
        ASSERT_TRUE(wait_for(host, [&] { return (e = edit(w, id)) != nullptr; })) << id;
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, QString::fromStdString(text));
        host.process_events();
    };
    // Right-click on the row of `control`, then the menu entry.
    auto menu = [&](const std::string& control, const std::string& entry, const char* screenshot = nullptr) {
        QAbstractButton* row = nullptr;
        ASSERT_TRUE(wait_for(host, [&] { return (row = button(w, control)) != nullptr; })) << control;
        QWidget* target = row;
        while (target && target->contextMenuPolicy() != Qt::CustomContextMenu) target = target->parentWidget();
        ASSERT_NE(target, nullptr) << control;
        Q_EMIT target->customContextMenuRequested(QPoint(10, 10));
        ASSERT_TRUE(wait_for(host, [&] { return popup() != nullptr; }));
        QWidget* panel = popup();
        QAbstractButton* item = button(panel, entry, QAccessible::MenuItem);
        ASSERT_NE(item, nullptr) << entry;
        ASSERT_TRUE(item->isEnabled()) << entry;
        if (screenshot) shoot(w->grab(), screenshot);
        QTest::mouseClick(item, Qt::LeftButton);
        host.process_events();
    };
    auto answer_dialog = [&](const fs::path& path) {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(wait_for(host, [&] { return (dialog = file_dialog()) != nullptr; }));
        corvane_test::choose_in_file_dialog(dialog, path);
        host.process_events();
    };

    // The panel, a collection, a folder and a sub-folder.
    click("Collections");
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "No collections yet"); }));
    type_into("new-collection-name", "Shop");
    click("New");
    ASSERT_TRUE(wait_for(host, [&] { return tree.collections.size() == 1; }));
    click("Shop");
    menu("Shop", "New Folder");
    type_into("new-folder-name", "Orders");
    click("Create folder");
    ASSERT_TRUE(wait_for(host, [&] { return tree.folders.size() == 1; }));
    click("Orders");
    menu("Orders", "New Sub-folder");
    type_into("new-folder-name", "Refunds");
    click("Create folder");
    ASSERT_TRUE(wait_for(host, [&] { return tree.folders.size() == 2; }));
    click("Refunds");
    ASSERT_TRUE(std::holds_alternative<ui::app::TreeSelection::Folder>(tree.selection.value));

    // A tab with Bearer auth and a secret header, saved into the sub-folder.
    using T = ui::update::TabMessage;
    using KV = models::KeyValueEditorMessage;
    type_into("url", server.url("/orders/7"));
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::AuthTypeSelected{corvane_client::AuthKind::Bearer}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::AuthEdited{app::AuthEdit{app::AuthEdit::Token{"tok-SECRET-1"}}}}}});
    const auto header_id = program.state().tabs[0].headers.rows.at(0).id;
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::KeyChanged{header_id, "X-Api-Key"}}}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::ValueChanged{header_id, "hdr-SECRET-2"}}}}}});
    if (!program.state().tabs[0].headers.rows.at(0).secret)
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::ToggleSecret{header_id}}}}}});
    click("Save request");
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Request saved"); }));
    ASSERT_TRUE(wait_for(host, [&] { return tree.requests.size() == 1; }));
    const auto saved = tree.requests[0];
    EXPECT_EQ(saved.folder_id, tree.folders[1].id);
    const std::string bytes = slurp(db_file()) + slurp(fs::path(db_file().string() + "-wal"));
    for (std::string secret : {"tok-SECRET-1", "hdr-SECRET-2"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in the database file";
        bool stored = false;
        for (const auto& [account, value] : store_->entries()) stored = stored || value == secret;
        EXPECT_TRUE(stored) << secret << " not in the credential store";
    }
    wait_for(host, [] { return false; }, 100ms);
    shoot(w->grab(), "collections-tree.png");

    // Reopened in a new tab and sent: the secrets came back from the store.
    const std::string row_name = saved.method + " " + saved.name;
    click(row_name);
    ASSERT_TRUE(wait_for(host, [&] { return program.state().tabs.size() == 2; }));
    EXPECT_EQ(program.state().active_tab, 1u);
    EXPECT_EQ(program.state().tabs[1].saved_request_id, saved.id);
    click("Send");
    ASSERT_TRUE(wait_for(host, [&] { return server.request_count() == 1 && has_label(w, "200 OK"); }, 10s))
        << "status of the reopened request";

    // Rename with the inline editor, move to the root by menu, delete with confirmation.
    click("Rename " + saved.name);
    type_into("rename-request", "Order seven");
    wait_for(host, [] { return false; }, 100ms);
    shoot(w->grab(), "collections-inline-editor.png");
    click("Save name");
    ASSERT_TRUE(wait_for(host, [&] { return !tree.requests.empty() && tree.requests[0].name == "Order seven"; }));
    menu(saved.method + " Order seven", "Move to Folder...", "collections-context-menu.png");
    // The dialog's entries and its "Cancel" span its width.
    QWidget* dialog = nullptr;
    ASSERT_TRUE(wait_for(host, [&] { return (dialog = w->findChild<QWidget*>("move-to-folder")) && dialog->isVisible(); }));
    host.process_events();
    for (const char* entry : {"Move to the root", "Cancel"}) {
        QAbstractButton* b = button(dialog, entry);
        ASSERT_NE(b, nullptr) << entry;
        EXPECT_GE(b->width(), dialog->width() - 40) << entry << " of a dialog " << dialog->width() << " wide";
    }
    click("Move to the root");
    ASSERT_TRUE(wait_for(host, [&] { return !tree.requests.empty() && !tree.requests[0].folder_id; }));
    click("Delete Order seven");
    ASSERT_TRUE(wait_for(host, [&] { return button(w, "Del?") != nullptr; }));
    click("Del?");
    ASSERT_TRUE(wait_for(host, [&] { return tree.requests.empty(); }));
    // The tab opened from it can only Save As now, as the note says.
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "The saved request was deleted: use Save As"); }));

    // "Variables" on the closed collection opens it with its editor.
    click("Shop");
    ASSERT_TRUE(wait_for(host, [&] { return !program.state().collections_view.collection_expanded.at(0); }));
    ASSERT_TRUE(wait_for(host, [&] { return button(w, "Orders") == nullptr; }));
    click("Variables of Shop");
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Variables") && button(w, "Orders") != nullptr; }))
        << "the editor and the collection's folders show";
    wait_for(host, [] { return false; }, 100ms);
    shoot(w->grab(), "collections-variables-of-closed.png");
    click("Variables of Shop");
    ASSERT_TRUE(wait_for(host, [&] { return !has_label(w, "Variables"); }));
    auto left = persistence::list_collection_requests(program.state().db, tree.collections[0].id);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
    for (const auto& [account, value] : store_->entries()) EXPECT_NE(value, "tok-SECRET-1") << account.second;

    // Imports: an OpenAPI document of the example set, a Postman collection with folders.
    click("OpenAPI");
    answer_dialog(fs::path(test_deps_dir()) / "oas-examples" / "3.0" / "json" / "petstore.json");
    ASSERT_TRUE(wait_for(host, [&] { return tree.collections.size() == 2; })) << [&] {
        std::string t;
        for (const auto& n : program.state().notifications.items()) t += "[" + n.text + "]";
        return t;
    }();
    const fs::path postman = dir_ / "store.json";
    std::ofstream(postman) << R"({"info":{"name":"Store","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
      "item":[{"name":"Carts","item":[{"name":"Get cart","request":{"method":"GET","url":"https://store.test/carts/1",
                                         "header":[{"key":"Accept","value":"application/json"}]}},
                                        {"name":"Add item","request":{"method":"POST","url":"https://store.test/carts/1/items",
                                         "body":{"mode":"raw","raw":"{\"sku\":\"A1\"}"}}}]},
              {"name":"Health","request":{"method":"GET","url":"https://store.test/health"}}]})";
    click("Collection");
    answer_dialog(postman);
    ASSERT_TRUE(wait_for(host, [&] { return tree.collections.size() == 3; }));
    std::int32_t store_id = 0;
    for (const auto& c : tree.collections)
        if (c.name == "Store") store_id = c.id;
    ASSERT_NE(store_id, 0);
    auto store_rows = persistence::list_collection_requests(program.state().db, store_id);
    ASSERT_TRUE(store_rows);
    ASSERT_EQ(store_rows->size(), 3u);

    // Exports as Postman v2.1, HAR and OpenAPI, each re-imported.
    struct Road {
        std::string menu_entry;
        std::string file;
        std::string import_button;
    };
    const std::vector<Road> roads = {{"Export as Postman", "store-postman.json", "Collection"},
                                     {"Export as HAR", "store.har", "HAR"},
                                     {"Export as OpenAPI", "store-openapi.json", "OpenAPI"}};
    std::multiset<std::string> methods;
    for (const auto& r : *store_rows) methods.insert(r.method);
    for (const auto& road : roads) {
        const std::size_t before = tree.collections.size();
        // The exports are offered again once the window shows the last
        // import ended (its import buttons can be pressed again).
        ASSERT_TRUE(wait_for(host, [&] {
            QAbstractButton* b = button(w, "Collection");
            return b && b->isEnabled();
        }));
        menu("Store", road.menu_entry);
        answer_dialog(dir_ / road.file);
        ASSERT_TRUE(wait_for(host, [&] { return fs::exists(dir_ / road.file) && fs::file_size(dir_ / road.file) > 0; }))
            << road.file;
        click(road.import_button);
        answer_dialog(dir_ / road.file);
        ASSERT_TRUE(wait_for(host, [&] { return tree.collections.size() == before + 1; })) << road.file;
        // The list may arrive in the middle of a turn: the window draws it
        // (the rows in their new places) before the next road uses a row.
        host.process_events();
        std::int32_t newest = 0;
        for (const auto& c : tree.collections) newest = std::max(newest, c.id);
        auto again = persistence::list_collection_requests(program.state().db, newest);
        ASSERT_TRUE(again);
        std::multiset<std::string> got;
        for (const auto& r : *again) got.insert(r.method);
        EXPECT_EQ(got, methods) << road.file;
    }
}

namespace {

// A store each new entry of which takes a while, as a keyring daemon that
// writes its file for every one does (on a keyring of many entries).
class SlowNewEntries final : public corvane_client::services::SecretStore {
public:
    explicit SlowNewEntries(std::shared_ptr<corvane_client::services::SecretStore> inner) : inner_(std::move(inner)) {}
    corvane_client::Result<void, std::string> open_entry(std::string_view service, std::string_view account) override {
        return inner_->open_entry(service, account);
    }
    corvane_client::Result<std::optional<std::string>, std::string> read(std::string_view service,
                                                                        std::string_view account) override {
        return inner_->read(service, account);
    }
    corvane_client::Result<void, std::string> write(std::string_view service, std::string_view account,
                                                    std::string_view secret) override {
        return inner_->write(service, account, secret);
    }
    corvane_client::Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
        return inner_->remove(service, account);
    }
    corvane_client::Result<void, corvane_client::services::SecretBatchFailure> write_new(
        std::string_view service, std::span<const corvane_client::services::SecretEntryWrite> entries) override {
        std::this_thread::sleep_for(entries.size() * 40ms);
        return inner_->write_new(service, entries);
    }
    corvane_client::Result<corvane_client::services::SecretEntries, std::string> read_many(
        std::string_view service, std::span<const std::string> accounts) override {
        return inner_->read_many(service, accounts);
    }
    corvane_client::Result<void, std::string> remove_all(std::string_view service,
                                                         std::span<const std::string> accounts) override {
        return inner_->remove_all(service, accounts);
    }

private:
    std::shared_ptr<corvane_client::services::SecretStore> inner_;
};

std::int64_t count_in(const fs::path& database, const std::string& table) {
    auto db = persistence::open_database(database);
    if (!db) return -1;
    auto n = persistence::query_one(*db, "SELECT count(*) FROM " + table,
                                    [](persistence::RowReader& r) { return r.i64(0); });
    return n ? *n : -1;
}

// A Postman collection of 300 requests, each with a bearer token of its own.
void write_token_collection(const fs::path& file) {
    std::string items;
    for (int i = 0; i < 300; ++i)
        items += (i ? "," : "") + std::string(R"({"name":"S)") + std::to_string(i) +
                 R"(","request":{"url":"https://api.test/s","auth":{"type":"bearer","bearer":[{"key":"token","value":"tok-close-)" +
                 std::to_string(i) + R"("}]}}})";
    std::ofstream(file) << R"({"info":{"name":"Closed"},"item":[)" + items + "]}";
}

// Imports `file` as a user does: the sidebar's Collections, its import
// button for a collection, the file dialog.
void start_import(ui::qt::ProgramHost& host, const fs::path& file) {
    QWidget* w = host.window();
    auto press = [&](const std::string& control) {
        QAbstractButton* b = nullptr;
        ASSERT_TRUE(wait_for(host, [&] { return (b = button(w, control)) != nullptr && b->isEnabled(); })) << control;
        QTest::mouseClick(b, Qt::LeftButton);
        host.process_events();
    };
    press("Collections");
    press("Collection");
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(wait_for(host, [&] { return (dialog = file_dialog()) != nullptr; }));
    corvane_test::choose_in_file_dialog(dialog, file);
}

QAction* quit_action() {
    for (auto* top : QApplication::topLevelWidgets())
        for (auto* a : top->findChildren<QAction*>())
            if (a->text() == "Quit Corvane") return a;
    return nullptr;
}

}  // namespace

// Closing the window 2 s into an import of 300 tokens ends the program
// within a few seconds: the import stops where it stands, no row of it is
// left, and the entries it wrote stay journaled. The next start removes
// them; the tree lists no collection.
TEST_F(CollectionsWindowTest, ClosingTheWindowDuringAnImportEndsTheProgramAndTheNextStartCleansUp) {
    const fs::path file = dir_ / "tokens.json";
    write_token_collection(file);
    auto slow = std::make_shared<SlowNewEntries>(store_);
    const app::ShellContext slow_context{[path = db_file()] { return corvane_client::AppResult<fs::path>(path); }, {}, slow};

    std::chrono::steady_clock::time_point closed;
    {
        corvane_test::TestAppWindow window(slow_context);
        auto& host = window.host();
        QWidget* w = host.window();
        host.show();
        ASSERT_TRUE(wait_for(host, [&] { return window.program().state().main_window.has_value(); }));
        start_import(host, file);
        if (HasFatalFailure()) return;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_for(host, [&] { return !store_->entries().empty(); }));
        ASSERT_TRUE(wait_for(host, [&] { return std::chrono::steady_clock::now() - started >= 2s; }, 3s));
        ASSERT_EQ(count_in(db_file(), "collections"), 0);

        QAction* quit = quit_action();
        ASSERT_NE(quit, nullptr);
        closed = std::chrono::steady_clock::now();
        quit->trigger();
        ASSERT_TRUE(wait_for(host, [&] { return !w->isVisible(); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
    EXPECT_EQ(count_in(db_file(), "collections"), 0);
    EXPECT_EQ(count_in(db_file(), "collection_requests"), 0);
    EXPECT_EQ(count_in(db_file(), "credential_journal"), 300);
    const std::size_t written = store_->entries().size();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 300u);

    // The next start, as a new process finds the journal of the one that ended.
    {
        auto db = persistence::open_database(db_file());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("UPDATE credential_work SET owner = 'another-boot:1:1'").ok());
    }
    corvane_test::TestAppWindow again(context());
    auto& host = again.host();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return store_->entries().empty() && count_in(db_file(), "credential_work") == 0; }));
    EXPECT_TRUE(again.program().state().collections_view.collections.empty());
    EXPECT_EQ(count_in(db_file(), "credential_journal"), 0);
}

namespace {

constexpr const char* kClosingChild = "ProgramEnd.ClosesTheWindowDuringAnImport";

std::chrono::steady_clock::time_point parse_moment(const std::string& output) {
    const auto at = output.find("closed-at ");
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(output.substr(at + 10))));
}

}  // namespace

// The program's window as `corvane` opens it (the standard database file,
// the Secret Service, here a slow one), in a process of its own that the
// test below starts: it imports the file CORVANE_CLOSING_IMPORT names,
// quits 2 s in and writes the moment of the quit; its process then ends as
// the program's does.
TEST(ProgramEnd, ClosesTheWindowDuringAnImport) {
    const char* file = std::getenv("CORVANE_CLOSING_IMPORT");
    if (!file) GTEST_SKIP() << "runs in the process that the process-end test starts";
    const auto database = persistence::database_path();
    ASSERT_TRUE(database);
    corvane_test::TestCommandLine line;
    ui::qt::AppWindow window(line.argc, line.argv,
                             app::ShellContext{[] { return persistence::database_path(); }, {},
                                               std::make_shared<SlowNewEntries>(
                                                   corvane_client::services::make_secret_service_store())});
    auto& host = window.host();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return window.program().state().main_window.has_value(); }));
    start_import(host, file);
    if (HasFatalFailure()) return;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for(host, [&] { return count_in(*database, "credential_journal") > 0; }));
    ASSERT_TRUE(wait_for(host, [&] { return std::chrono::steady_clock::now() - started >= 2s; }, 3s));
    ASSERT_EQ(count_in(*database, "collections"), 0);
    QAction* quit = quit_action();
    ASSERT_NE(quit, nullptr);
    QTimer::singleShot(0, quit, [quit] {
        std::cout << "closed-at " << std::chrono::steady_clock::now().time_since_epoch().count() << std::endl;
        quit->trigger();
    });
    EXPECT_EQ(window.run(), 0);
}

// Quitting 2 s into an import of 300 tokens into a slow gnome-keyring (12 s
// for all) ends the process within 5 s: nothing keeps it (the store's
// calls, the pools, the bus connections). The import leaves no row, and a
// command started next on the database removes the entries it wrote.
TEST(ProgramEnd, QuittingDuringAnImportEndsTheProcessAndTheNextStartRemovesItsEntries) {
    const char* session = std::getenv("CORVANE_TEST_SECRET_SERVICE");
    if (!session || std::string_view(session) != "1") GTEST_SKIP() << "runs in the keyring session of scripts/run-tests";
    if (!corvane_test::cli::PrivateKeyring::available()) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and gdbus";
    corvane_test::qt_app();
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("corvane-program-end-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "home");
    fs::permissions(dir / "run", fs::perms::owner_all);
    corvane_test::cli::PrivateKeyring keyring(dir / "keyring");
    ASSERT_TRUE(keyring.started());
    write_token_collection(dir / "tokens.json");
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
             {"DBUS_SESSION_BUS_ADDRESS", keyring.address()},
             {"HOME", (dir / "home").string()},
             {"XDG_DATA_HOME", (dir / "data").string()},
             {"XDG_RUNTIME_DIR", (dir / "run").string()},
             {"QT_QPA_PLATFORM", "offscreen"}})
        environment.insert(name, QString::fromStdString(value));
    const fs::path database = dir / "data" / "corvane" / "client" / "data" / "corvane.db";

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    auto child_environment = environment;
    child_environment.insert("CORVANE_CLOSING_IMPORT", QString::fromStdString((dir / "tokens.json").string()));
    child.setProcessEnvironment(child_environment);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {QStringLiteral("--gtest_filter=") + kClosingChild});
    std::string output;
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (output.find("closed-at ") == std::string::npos || output.find('\n', output.find("closed-at ")) == std::string::npos) {
        if (child.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > limit) break;
        child.waitForReadyRead(100);
        output += child.readAll().toStdString();
    }
    if (output.find("closed-at ") == std::string::npos) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the window did not quit during the import:\n" << output << child.readAll().toStdString();
    }
    const auto closed = parse_moment(output);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(closed + 5s - std::chrono::steady_clock::now());
    const bool ended = child.waitForFinished(static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
    const auto ended_after = std::chrono::steady_clock::now() - closed;
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    output += child.readAll().toStdString();
    ASSERT_TRUE(ended) << "the process still ran 5 s after the quit:\n" << output;
    std::cout << "process ended " << std::chrono::duration_cast<std::chrono::milliseconds>(ended_after).count()
              << " ms after the quit\n";
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // Stopped halfway: no row, some entries in the store, all journaled.
    EXPECT_EQ(count_in(database, "collections"), 0);
    EXPECT_EQ(count_in(database, "credential_journal"), 300);
    const std::size_t written = keyring.items();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 300u);

    // The next start: a command on the same database.
    QProcess next;
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.setProcessEnvironment(environment);
    next.start(QStringLiteral(CORVANE_BINARY_DIR "/corvane"), {QStringLiteral("list")});
    ASSERT_TRUE(next.waitForFinished(60'000));
    const std::string listed = next.readAll().toStdString();
    EXPECT_EQ(next.exitCode(), 0) << listed;
    EXPECT_EQ(listed.find("Closed"), std::string::npos) << listed;
    EXPECT_EQ(count_in(database, "collections"), 0);
    EXPECT_EQ(count_in(database, "collection_requests"), 0);
    EXPECT_EQ(count_in(database, "credential_work"), 0);
    EXPECT_EQ(count_in(database, "credential_journal"), 0);
    EXPECT_EQ(keyring.items(), 0u);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

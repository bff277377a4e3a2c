// The real window used only through its accessibility interfaces, as a
// screen-reader or voice-control user does: every control is found by its
// name and role, pressed, toggled, given text and read through Qt's
// accessibility interfaces (accessibility_driver.hpp), and each flow checks
// what reached the loopback server, what the database holds and what the
// window shows. Screenshots of each page go to build/screenshots/a11y-*.png.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <Qsci/qsciscintilla.h>
#include <nlohmann/json.hpp>

#include "accessible_window.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_cookies.hpp"
#include "persistence/database_environments.hpp"
#include "persistence/database_history.hpp"
#include "persistence/database_settings.hpp"
#include "support/test_server.hpp"
#include "ui/app/notifications.hpp"
#include "ui/theme/palette.hpp"

namespace app = corvane_client::ui::app;
namespace persistence = corvane_client::persistence;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUrlField = "Enter a URL or paste cURL";

QColor qcolor(corvane_client::ui::theme::Color c) { return QColor::fromRgbF(c.r, c.g, c.b); }

// Whether the widget wears the focus mark: pixels of the accent colour
// along its edge (it has none of its own).
bool shows_focus_mark(QWidget* w, bool dark) {
    if (!w) return false;
    const QImage image = w->grab().toImage();
    const auto accent = corvane_client::ui::theme::app_palette(dark).accent;
    int marked = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, 1);
        if (std::abs(c.redF() - accent.r) + std::abs(c.greenF() - accent.g) + std::abs(c.blueF() - accent.b) < 0.15)
            ++marked;
    }
    return marked > image.width() / 2;
}

class AccessibleWindowTest : public corvane_test::AccessibleWindow {
protected:
    AccessibleWindowTest()
        : server_([](const corvane_test::TestRequest& r) {
              if (r.target == "/items") return corvane_test::TestResponse::text(200, item_list(), "application/json");
              auto answer =
                  corvane_test::TestResponse::text(200, R"({"ok":true,"path":")" + r.target + "\"}", "application/json");
              if (r.target == "/login") answer.with_header("Set-Cookie", "sid=first; Path=/");
              // Pretty JSON with a credential: history stores it redacted and compact.
              if (r.target == "/account")
                  answer = corvane_test::TestResponse::text(
                      200, "{\n  \"user\": \"ada\",\n  \"access_token\": \"tok-123\",\n  \"items\": [\n    1,\n    2\n  ]\n}",
                      "application/json");
              return answer;
          }) {
        open();
    }

    // A long answer: two tags, then "item-1" to "item-6000", one a line
    // once the window shows it pretty.
    static std::string item_list() {
        std::string body = R"({"tags":["adz","ada"],"items":[)";
        for (int i = 1; i <= 6000; ++i) body += (i > 1 ? ",\"item-" : "\"item-") + std::to_string(i) + "\"";
        return body + "]}";
    }

    // Makes the environment `name` on its page with one variable (marked
    // secret when asked) and saves it; true once the database holds it.
    bool add_environment(const std::string& name, const std::string& variable, const std::string& value, bool secret) {
        if (!(ui_.press(ui_.button("Environments")) && ui_.set_text(ui_.input("Environment name"), name) &&
              ui_.press(ui_.button("Create")) && ui_.press(ui_.button("Add Variable")) &&
              ui_.set_text(ui_.input("Variable"), variable) && ui_.set_text(ui_.input("Value"), value)))
            return false;
        if (secret && !ui_.press(ui_.button("Mark as secret"))) return false;
        if (!ui_.press(ui_.button("Save"))) return false;
        return ui_.wait_until([&] {
            auto envs = persistence::list_environments(state().db);
            if (!envs || envs->size() != 1 || envs->front().name != name) return false;
            if (secret) return envs->front().secret_keys == std::vector<std::string>{variable};
            for (const auto& [n, v] : envs->front().variables)
                if (n == variable && v == value) return true;
            return false;
        });
    }

    // The first visible node whose name begins with `prefix`.
    std::optional<corvane_test::a11y::Control> named_from(std::string_view prefix) const {
        for (const auto& n : ui_.nodes())
            if (n.control.name.starts_with(prefix)) return n.control;
        return std::nullopt;
    }
    ~AccessibleWindowTest() override { window_.reset(); }

    // Types the URL through the field's editable text and presses Send; true
    // once the server saw one request more and the response is shown.
    bool send(const std::string& target) {
        const auto before = server_.requests().size();
        if (!ui_.set_text(ui_.input(kUrlField), server_.url(target))) return false;
        if (!ui_.press(ui_.button("Send"))) return false;
        const bool answered = ui_.wait_until([&] {
            return server_.requests().size() == before + 1 && ui_.find("Response body", {QAccessible::EditableText});
        });
        if (!answered) ADD_FAILURE() << "no answer to " << target << "\n" << ui_.tree();
        return answered;
    }

    // Sends `target`, makes the collection `name` in the sidebar and saves
    // the request into it; true once every step was taken.
    bool save_in_new_collection(const std::string& target, const std::string& name) {
        return send(target) && ui_.press(ui_.button("Collections")) &&
               ui_.set_text(ui_.input("New collection..."), name) && ui_.press(ui_.button("New")) &&
               ui_.press(ui_.button(name)) &&  // opens and selects it
               ui_.press(ui_.button("Save request"));
    }

    // Where a widget lies in the window.
    QRect in_window(const QWidget* w) { return {w->mapTo(window(), QPoint(0, 0)), w->size()}; }

    // Each named button of the collections panel lies wholly inside the
    // panel and nothing is drawn over it; the request area, when it is
    // drawn beside the panels, stays clear of them and has room for all
    // of its own content.
    void expect_collections_panel_uncovered(const std::vector<std::string>& buttons, const std::string& look) {
        QWidget* panel = window()->findChild<QWidget*>("collections-panel");
        ASSERT_TRUE(panel && panel->isVisible()) << look;
        const QRect box = in_window(panel);
        EXPECT_LE(box.right(), window()->width() - 1) << look;
        QWidget* workspace = window()->findChild<QWidget*>("workspace");
        const bool beside = workspace && workspace->isVisible();
        if (beside) {
            const QRect area = in_window(workspace);
            EXPECT_FALSE(area.intersects(box)) << look << ": the request area starts at x=" << area.left()
                                               << ", the panel reaches x=" << box.right();
            EXPECT_GE(area.width(), 500) << look;
            EXPECT_LE(workspace->minimumSizeHint().width(), area.width())
                << look << ": the request area's content is cut at the window's edge";
        }
        for (const auto& name : buttons) {
            auto* button = qobject_cast<QWidget*>(ui_.button(name).object());
            ASSERT_NE(button, nullptr) << look << ": " << name;
            const QRect r = in_window(button);
            EXPECT_TRUE(box.contains(r)) << look << ": " << name << " at x=" << r.left() << ".." << r.right()
                                         << ", the panel at x=" << box.left() << ".." << box.right();
            if (beside) EXPECT_FALSE(in_window(workspace).intersects(r)) << look << ": " << name;
            QWidget* top = window()->childAt(r.center());
            EXPECT_TRUE(top == button || button->isAncestorOf(top))
                << look << ": " << name << " lies under " << (top ? top->metaObject()->className() : "nothing");
        }
    }

    corvane_test::TestServer server_;
};

}  // namespace

// The URL set through the accessibility interface is the one sent, and the
// response is read back from the response editor.
TEST_F(AccessibleWindowTest, RequestTabSendsTheUrlSetByAssistiveTechnologyAndShowsTheAnswer) {
    const auto url = ui_.input(kUrlField);
    ASSERT_TRUE(ui_.set_text(url, server_.url("/json")));
    EXPECT_EQ(state().tabs[state().active_tab].url, server_.url("/json"));
    ASSERT_TRUE(ui_.choose(ui_.pick_list("GET"), "POST"));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return server_.requests().size() == 1; })) << ui_.tree();
    EXPECT_EQ(server_.requests()[0].target, "/json");
    EXPECT_EQ(server_.requests()[0].method, "POST");
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("200 OK"); })) << ui_.tree();
    const auto body = ui_.editor("Response body");
    EXPECT_NE(ui_.text(body).find("\"path\": \"/json\""), std::string::npos) << ui_.text(body);
    shoot("request");
}

// Sent with the panel closed, the row is listed when the panel opens;
// sent while it is open, it comes first; pressing a row restores it.
TEST_F(AccessibleWindowTest, HistoryListsWhatWasSentAndOpensIt) {
    ASSERT_TRUE(send("/first"));
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    const std::string first = "GET " + server_.url("/first");
    ASSERT_TRUE(ui_.button(first)) << "the row sent before the panel opened";
    EXPECT_TRUE(ui_.shows("1/1"));
    ASSERT_TRUE(send("/second"));
    ASSERT_TRUE(ui_.button("GET " + server_.url("/second")));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("2/2"); })) << ui_.tree();
    auto db_rows = persistence::list_history_summaries(state().db, "", "", 10);
    ASSERT_TRUE(db_rows);
    EXPECT_EQ(db_rows->size(), 2u);
    shoot("history");

    ASSERT_TRUE(ui_.press(ui_.button(first)));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.text(ui_.input(kUrlField)) == server_.url("/first"); }));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    EXPECT_TRUE(ui_.wait_until([&] { return server_.requests().size() == 3 && server_.requests()[2].target == "/first"; }));
}

// A collection made and a request saved into it from the sidebar, then
// opened again from the tree into a new tab.
TEST_F(AccessibleWindowTest, CollectionsSaveAndOpenARequest) {
    ASSERT_TRUE(save_in_new_collection("/orders/42", "Shop"));
    const std::string saved_name = "GET " + server_.url("/orders/42").substr(0, 40);
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("GET " + saved_name, {QAccessible::Button}).has_value(); }))
        << ui_.tree();
    // Opening the history panel beside it keeps the sidebar's controls:
    // the one a screen reader found before still answers.
    const auto save_as = ui_.button("Save request as");
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("History") && ui_.find("Search by URL, method, body...", {}); }));
    ASSERT_TRUE(save_as) << "the sidebar's button was replaced";
    ASSERT_TRUE(ui_.press(save_as));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find_all("GET " + saved_name, {QAccessible::Button}).size() == 2; }))
        << ui_.tree();
    auto collections = persistence::list_collections(state().db);
    ASSERT_TRUE(collections);
    ASSERT_EQ(collections->size(), 1u);
    auto rows = persistence::list_collection_requests(state().db, collections->front().id);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->front().url, server_.url("/orders/42"));
    shoot("collections");

    // With both side panels open, at full size, at the narrowest width that
    // still draws the request area beside them and at the window's smallest
    // size (the panels alone), the collections panel is never covered.
    const std::vector<std::string> panel_buttons{"New",        "Rename Shop", "Variables of Shop", "Export Shop as Postman",
                                                 "Delete Shop", "Rename " + saved_name, "Delete " + saved_name};
    for (const QSize size : {QSize(1280, 860), QSize(1221, 860), QSize(660, 520)}) {
        const std::string look = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window()->resize(size);
        ASSERT_TRUE(ui_.wait_until([&] { return window()->size() == size; })) << look;
        ui_.settle();
        expect_collections_panel_uncovered(panel_buttons, look);
        shoot("both-panels-" + look);
    }
    window()->resize(1280, 860);
    ui_.settle();

    // Another URL in the tab, then the saved request opened from the tree.
    ASSERT_TRUE(ui_.set_text(ui_.input(kUrlField), server_.url("/elsewhere")));
    const auto tabs = state().tabs.size();
    ASSERT_TRUE(ui_.press(ui_.button("GET " + saved_name)));
    ASSERT_TRUE(ui_.wait_until([&] { return state().tabs.size() == tabs + 1; }));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.text(ui_.input(kUrlField)) == server_.url("/orders/42"); }));
}

// A collection run from its row's context menu, as the menu key opens it:
// the runner shows the result, takes a delay and the stop switch, and
// closes.
TEST_F(AccessibleWindowTest, CollectionRunsFromItsContextMenu) {
    ASSERT_TRUE(save_in_new_collection("/run/1", "Smoke"));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows(" (1)"); })) << ui_.tree();
    const auto smoke = ui_.button("Smoke");

    const auto before = server_.requests().size();
    ASSERT_TRUE(ui_.open_context_menu(smoke));
    // The menu has the keyboard: its first entry the focus.
    EXPECT_TRUE(ui_.focused(ui_.menu_item("New Folder")));
    ASSERT_TRUE(ui_.press(ui_.menu_item("Run Collection")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Total: 1  Passed: 1  Failed: 0"); })) << ui_.tree();
    EXPECT_TRUE(ui_.shows("Collection Runner: Smoke"));
    ASSERT_EQ(server_.requests().size(), before + 1);
    EXPECT_EQ(server_.requests().back().target, "/run/1");
    EXPECT_FALSE(ui_.enabled(ui_.button("Stop")));
    shoot("runner");

    ASSERT_TRUE(ui_.set_text(ui_.input("Delay (ms)"), "25"));
    ASSERT_TRUE(ui_.toggle(ui_.check_box("Stop on failure")));
    ASSERT_TRUE(state().runner.state);
    EXPECT_EQ(state().runner.state->delay_text, "25");
    EXPECT_TRUE(state().runner.state->stop_on_failure);
    ASSERT_TRUE(ui_.press(ui_.button("Close")));
    EXPECT_TRUE(ui_.wait_until([&] { return !ui_.shows("Collection Runner: Smoke"); })) << ui_.tree();
    EXPECT_FALSE(state().runner.visible);

    // The same with the keyboard alone: Up from the first entry goes round
    // to the last ("Delete"), once more to "Run Collection", and Return
    // runs it; Escape closes a menu without doing anything.
    ASSERT_TRUE(ui_.open_context_menu(smoke));
    ui_.key(Qt::Key_Escape);
    EXPECT_FALSE(ui_.find("Run Collection", {QAccessible::MenuItem, QAccessible::Button})) << ui_.tree();
    ASSERT_TRUE(ui_.open_context_menu(smoke));
    ui_.key(Qt::Key_Up);
    EXPECT_TRUE(ui_.focused(ui_.menu_item("Delete")));
    ui_.key(Qt::Key_Up);
    ASSERT_TRUE(ui_.focused(ui_.menu_item("Run Collection")));
    ui_.key(Qt::Key_Return);
    EXPECT_TRUE(ui_.wait_until([&] { return server_.requests().size() == before + 2; })) << ui_.tree();
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("Total: 1  Passed: 1  Failed: 0"); })) << ui_.tree();
    EXPECT_EQ(server_.requests().back().target, "/run/1");
}

// The sidebar by keyboard alone: Tab from the toolbar reaches the
// collections panel before the request area, the tree takes the arrow keys
// (Tab leaves it, Shift+Tab comes back to the row left), Space opens the
// saved request; the menu key opens a row's menu whose focused entry is
// marked, and "New Folder" on the closed collection opens it with the
// name field, which Return submits.
TEST_F(AccessibleWindowTest, CollectionTreeByKeyboardAlone) {
    ASSERT_TRUE(save_in_new_collection("/orders/1", "Shop"));
    const std::string saved = "GET GET " + server_.url("/orders/1").substr(0, 40);
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find(saved, {QAccessible::Button}).has_value(); })) << ui_.tree();
    ASSERT_TRUE(ui_.focus(ui_.button("Collections")));
    int presses = 0;
    for (; presses < 20 && ui_.focused_name() != "Shop"; ++presses) {
        ui_.key(Qt::Key_Tab);
        ASSERT_NE(ui_.focused_name(), kUrlField) << "the request area came before the sidebar";
    }
    ASSERT_EQ(ui_.focused_name(), "Shop") << presses << " presses of Tab";
    shoot("tree-focus");
    ui_.key(Qt::Key_Down);
    ASSERT_EQ(ui_.focused_name(), saved);
    ui_.key(Qt::Key_Right);
    EXPECT_EQ(ui_.focused_name(), "Rename " + saved.substr(4)) << "Right goes along the row";
    ui_.key(Qt::Key_Left);
    ui_.key(Qt::Key_Tab);
    const std::string after = ui_.focused_name();
    EXPECT_NE(after, "Rename " + saved.substr(4)) << "Tab leaves the tree";
    EXPECT_NE(after, "Delete " + saved.substr(4));
    ui_.key(Qt::Key_Backtab);
    ASSERT_EQ(ui_.focused_name(), saved) << "Shift+Tab comes back to the row it left";
    const auto tabs = state().tabs.size();
    ui_.key(Qt::Key_Space);
    ASSERT_TRUE(ui_.wait_until([&] { return state().tabs.size() == tabs + 1; }));

    // Closed, then its menu by the menu key: the focused entry is marked,
    // in both themes and at the window's smallest size too.
    ASSERT_TRUE(ui_.press(ui_.button("Shop")));
    ASSERT_TRUE(ui_.wait_until([&] { return !ui_.find(saved, {QAccessible::Button}); })) << ui_.tree();
    const struct {
        bool dark;
        QSize size;
        const char* shot;
    } looks[] = {{false, {1280, 860}, "tree-menu-focus-light"},
                 {false, {660, 520}, "tree-menu-focus-660x520-light"},
                 {true, {660, 520}, "tree-menu-focus-660x520-dark"},
                 {true, {1280, 860}, "tree-menu-focus"}};
    for (const auto& look : looks) {
        if (state().dark_mode != look.dark) {
            ASSERT_TRUE(ui_.press(ui_.button(look.dark ? "Switch to dark mode" : "Switch to light mode")));
        }
        window()->resize(look.size);
        ui_.settle();
        ASSERT_TRUE(ui_.open_context_menu(ui_.button("Shop")));
        const auto new_folder = ui_.menu_item("New Folder");
        ASSERT_TRUE(ui_.focused(new_folder)) << look.shot;
        EXPECT_TRUE(shows_focus_mark(qobject_cast<QWidget*>(new_folder.object()), look.dark)) << look.shot;
        shoot(look.shot);
        if (&look != std::end(looks) - 1) ui_.key(Qt::Key_Escape);
    }
    ui_.key(Qt::Key_Return);
    const auto field = ui_.input("Folder name...");
    ASSERT_TRUE(field) << "the collection opened for the new folder's name";
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.focused(field); }));
    ui_.type("Drafts");
    ui_.key(Qt::Key_Return);
    ASSERT_TRUE(ui_.wait_until([&] {
        auto folders = persistence::list_collection_folders(state().db, state().collections_view.collections[0].id);
        return folders && folders->size() == 1 && folders->front().name == "Drafts";
    }));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.find("Drafts", {QAccessible::Button}).has_value(); })) << ui_.tree();
}

// The smaller things, seen in both themes and at the window's smallest
// size: a long toast is cut with "…" (its whole text its name), the empty
// body editor shows its placeholder, and History's details wrap the stored
// body, saying how much of the response was stored.
TEST_F(AccessibleWindowTest, ToastsBodyPlaceholderAndHistoryDetails) {
    const std::string long_path = "/search?q=" + std::string(120, 'x') + "&page=2";
    ASSERT_TRUE(send(long_path));
    const std::string toast = "200 " + server_.url(long_path) + " - ";
    QLabel* shown = nullptr;
    ASSERT_TRUE(ui_.wait_until([&] {
        for (auto* label : window()->findChildren<QLabel*>())
            if (label->isVisible() && label->accessibleName().toStdString().starts_with(toast)) shown = label;
        return shown != nullptr;
    })) << ui_.tree();
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_LE(shown->width(), 400);
    // The toast lies below the toolbar, never over its controls.
    QWidget* toolbar = window()->findChild<QWidget*>("toolbar");
    ASSERT_NE(toolbar, nullptr);
    const QRect bar(toolbar->mapTo(window(), QPoint(0, 0)), toolbar->size());
    const QRect card(shown->mapTo(window(), QPoint(0, 0)), shown->size());
    EXPECT_GT(card.top(), bar.bottom()) << "toolbar " << bar.top() << "-" << bar.bottom() << ", toast from " << card.top();

    ASSERT_TRUE(send("/account"));
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    const auto row = ui_.button("GET " + server_.url("/account"));
    ASSERT_TRUE(ui_.open_context_menu(row));
    ASSERT_TRUE(ui_.press(ui_.menu_item("View")));
    const auto body = ui_.editor("Stored body");
    ASSERT_TRUE(body) << ui_.tree();
    EXPECT_NE(ui_.text(body).find("__redacted__"), std::string::npos) << ui_.text(body);
    auto* editor = qobject_cast<QsciScintilla*>(body.object());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(editor->wrapMode(), QsciScintilla::WrapNone);
    bool labelled = false;
    for (const auto& node : ui_.nodes())
        labelled = labelled || (node.control.name.starts_with("Body (") && node.control.name.find(" of ") != std::string::npos);
    EXPECT_TRUE(labelled) << "the stored part of the body is labelled as such\n" << ui_.tree();

    // The body tab of the request with its placeholder, at full size and at
    // the smallest, in both themes.
    ASSERT_TRUE(ui_.press(ui_.button("New HTTP request")));
    ASSERT_TRUE(ui_.press(ui_.tab("Body")));
    for (bool dark : {true, false}) {
        if (state().dark_mode != dark) {
            ASSERT_TRUE(ui_.press(ui_.button(dark ? "Switch to dark mode" : "Switch to light mode")));
        }
        const std::string theme = dark ? "dark" : "light";
        window()->resize(1280, 860);
        ui_.settle();
        shoot("history-details-" + theme);
        window()->resize(660, 520);
        ASSERT_TRUE(ui_.wait_until([&] { return window()->size() == QSize(660, 520); }));
        ui_.settle();
        shoot("history-details-660x520-" + theme);
    }
}

// An environment made on its page with a variable, chosen in the toolbar,
// and its value used in a sent URL.
TEST_F(AccessibleWindowTest, EnvironmentsCreateAVariableThatASentUrlUses) {
    ASSERT_TRUE(add_environment("Staging", "item", "nine", false));
    shoot("environments");
    ASSERT_TRUE(ui_.press(ui_.button("Back")));

    ASSERT_TRUE(ui_.choose(ui_.pick_list("No environment"), "Staging"));
    ASSERT_TRUE(ui_.wait_until([&] { return state().selected_environment.has_value(); }));
    ASSERT_TRUE(send("/items/{{item}}"));
    EXPECT_EQ(server_.requests().back().target, "/items/nine");
}

// Settings changed through a field, a switch and a pick list, then saved.
TEST_F(AccessibleWindowTest, SettingsAreChangedAndSaved) {
    ASSERT_TRUE(ui_.press(ui_.button("Settings")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Timeout (s)"), "45"));
    const auto follow = ui_.check_box("Follow redirects");
    ASSERT_TRUE(follow);
    ASSERT_TRUE(ui_.checked(follow));
    ASSERT_TRUE(ui_.toggle(follow));
    EXPECT_FALSE(ui_.checked(follow));
    EXPECT_FALSE(state().settings_form.follow_redirects);
    ASSERT_TRUE(ui_.choose(ui_.pick_list("Match appearance"), "Mocha"));
    EXPECT_FALSE(ui_.checked(follow));
    EXPECT_FALSE(state().settings_form.follow_redirects);
    shoot("settings");
    ASSERT_TRUE(ui_.press(ui_.button("Save settings")));
    ASSERT_TRUE(ui_.wait_until([&] { return state().global_config.request_config.timeout.secs == 45; }));
    EXPECT_EQ(state().global_config.request_config.redirect_policy.kind,
              corvane_client::models::RedirectPolicy::Kind::NoFollow);
    // The settings are written in the background.
    ASSERT_TRUE(ui_.wait_until([&] { return !state().settings_job; }));
    const auto stored = persistence::get_setting(state().db, "global_config");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("NoFollow"), std::string::npos) << *stored;
    EXPECT_EQ(state().settings_form.code_theme, corvane_client::CodeTheme::Mocha);
}

// The cookie manager opened from the menu: the cookie of a response edited
// and saved, the next request carrying the new value.
TEST_F(AccessibleWindowTest, CookieManagerEditsACookieThatTheNextRequestCarries) {
    ASSERT_TRUE(send("/login"));
    ASSERT_TRUE(ui_.press(ui_.get("View", {QAccessible::MenuItem})));
    ASSERT_TRUE(ui_.press(ui_.get("Cookie Manager", {QAccessible::MenuItem})));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("127.0.0.1 (1)"); })) << ui_.tree();
    EXPECT_FALSE(ui_.find("Back", {QAccessible::Button})) << "the page has no frame of its own";
    EXPECT_EQ(ui_.find_all("Cookie Manager", {QAccessible::StaticText}).size(), 1u);
    ASSERT_TRUE(ui_.press(ui_.button("127.0.0.1")));
    ASSERT_TRUE(ui_.press(ui_.button("Edit value")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Cookie value"), "edited"));
    ASSERT_TRUE(ui_.press(ui_.button("Save value")));
    ASSERT_TRUE(ui_.wait_until([&] { return !ui_.find("Cookie value", {QAccessible::EditableText}) && ui_.shows("edited"); }))
        << ui_.tree();
    auto jar = persistence::load_cookies(state().db);
    ASSERT_TRUE(jar);
    const auto cookies = corvane_client::cookie::cookie_jar_domain_cookies(*jar, "127.0.0.1");
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].value, "edited");
    shoot("cookie-manager");
    // The domain row legible in the light theme too (the page has no
    // toolbar: Ctrl+D), and at the smallest size.
    ASSERT_TRUE(ui_.focus(ui_.button("127.0.0.1")));
    ui_.key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(ui_.wait_until([&] { return !state().dark_mode; }));
    shoot("cookie-manager-light");
    window()->resize(660, 520);
    ASSERT_TRUE(ui_.wait_until([&] { return window()->size() == QSize(660, 520); }));
    ui_.settle();
    shoot("cookie-manager-660x520-light");
    ASSERT_TRUE(ui_.press(ui_.button("Close")));
    ASSERT_TRUE(send("/after-edit"));
    EXPECT_EQ(server_.requests().back().header("Cookie"), std::optional<std::string>("sid=edited"));
}

// A secret environment value resolved into the sent URL reaches the server,
// and the body shows what the server sent back; no other text of the
// window holds it: the toast and the Timeline read the URL as history
// stores it.
TEST_F(AccessibleWindowTest, NoTextOfTheWindowButTheBodyShowsASecretOfTheSentRequest) {
    window()->resize(660, 520);
    ASSERT_TRUE(add_environment("Staging", "token", "s3cr3t-env", true));
    ASSERT_TRUE(ui_.press(ui_.button("Back")));
    ASSERT_TRUE(ui_.choose(ui_.pick_list("No environment"), "Staging"));
    ASSERT_TRUE(ui_.wait_until([&] { return state().selected_environment.has_value(); }));

    ASSERT_TRUE(send("/echo?t={{token}}"));
    EXPECT_EQ(server_.requests().back().target, "/echo?t=s3cr3t-env");
    const std::string shown = server_.url("/echo?t=__redacted__");
    ASSERT_TRUE(ui_.wait_until([&] { return named_from("200 " + shown + " - ").has_value(); })) << ui_.tree();
    auto holders = [&] {
        std::string out;
        for (const auto& n : ui_.nodes())
            if ((n.control.name + "\n" + n.value).find("s3cr3t") != std::string::npos) out += n.control.name + "\n";
        return out;
    };
    EXPECT_EQ(holders(), "Response body\n") << ui_.tree();
    ASSERT_TRUE(ui_.press(ui_.tab("Timeline")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows(shown); })) << ui_.tree();
    EXPECT_EQ(holders(), "") << ui_.tree();
    shoot("timeline-redacted");
    ASSERT_TRUE(ui_.press(ui_.button("Switch to light mode")));
    // No text on the page (the Timeline's was made in the dark theme)
    // keeps that theme's text colour, near white on the light page.
    const QColor dark_text = qcolor(corvane_client::ui::theme::app_palette(true).text);
    for (auto* label : window()->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        EXPECT_NE(label->palette().color(label->foregroundRole()).name().toStdString(), dark_text.name().toStdString())
            << label->text().toStdString();
    }
    shoot("timeline-redacted-light");
    ASSERT_TRUE(ui_.wait_until([&] {
        auto rows = persistence::list_history_summaries(state().db, "", "", 10);
        return rows && rows->size() == 1 && rows->front().url == shown;
    }));
}

// Ctrl+F opens the find bar with the cursor in its field; the match of a
// long body is selected and scrolled into view, Enter and Shift+Enter move
// through the matches, and a text typed faster than the search runs ends
// with its own count.
TEST_F(AccessibleWindowTest, SearchSelectsAndShowsItsMatchAndKeepsUpWithTyping) {
    window()->resize(660, 520);
    ui_.settle();
    ASSERT_TRUE(send("/items"));
    const auto body = ui_.editor("Response body");
    ASSERT_TRUE(ui_.focus(body));
    ui_.key(Qt::Key_F, Qt::ControlModifier);
    const auto field = ui_.input("Search...");
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.focused(field); })) << "the cursor is not in the search field";

    auto selected = [&] {
        const auto range = ui_.selection(body);
        return range ? ui_.text(body).substr(range->first, range->second - range->first) : std::string("<none>");
    };
    // The selection's first line is among the lines the editor shows. (The
    // editor's accessible character positions do not follow its scrolling,
    // so the line is asked of the editor itself.)
    auto in_view = [&] {
        const auto range = ui_.selection(body);
        auto* editor = qobject_cast<QsciScintilla*>(body.object());
        if (!range || !editor) return false;
        const long line = editor->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                                static_cast<unsigned long>(range->first));
        const long shown = editor->SendScintilla(QsciScintilla::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line));
        const long first = editor->SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE);
        const long count = editor->SendScintilla(QsciScintilla::SCI_LINESONSCREEN);
        return shown >= first && shown < first + count;
    };
    ui_.type("item-3000");
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("1/1"); })) << ui_.tree();
    EXPECT_EQ(selected(), "item-3000");
    EXPECT_TRUE(ui_.wait_until(in_view)) << "the match is not scrolled into view";
    shoot("search");

    // "item-30": item-30, item-300 to item-309, item-3000 to item-3099.
    ASSERT_TRUE(ui_.set_text(field, "item-30"));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("1/111"); })) << ui_.tree();
    ui_.key(Qt::Key_Return);
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("2/111"); })) << ui_.tree();
    // Every match is marked in the body, the current one (the second) set
    // apart by a mark of its own, and nothing else is marked.
    {
        auto* editor = qobject_cast<QsciScintilla*>(body.object());
        ASSERT_NE(editor, nullptr);
        const std::string text = ui_.text(body);
        auto marks_at = [&](std::size_t at) {
            return editor->SendScintilla(QsciScintilla::SCI_INDICATORALLONFOR, static_cast<unsigned long>(at));
        };
        std::vector<long> found;
        for (auto at = text.find("item-30"); at != std::string::npos; at = text.find("item-30", at + 1))
            found.push_back(marks_at(at));
        ASSERT_EQ(found.size(), 111u);
        const long mark = found[0];
        EXPECT_NE(mark, 0) << "the first match is not marked";
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (i == 1) continue;
            EXPECT_EQ(found[i], mark) << "match " << i + 1;
        }
        EXPECT_NE(found[1], mark) << "the current match is not set apart";
        EXPECT_NE(found[1] & mark, 0) << "the current match is not marked as a match";
        EXPECT_EQ(marks_at(text.find("item-29")), 0) << "a text that does not match is marked";
    }
    ui_.key(Qt::Key_Return, Qt::ShiftModifier);
    ui_.key(Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("111/111"); })) << ui_.tree();
    const auto last = ui_.selection(body);
    ASSERT_TRUE(last);
    EXPECT_EQ(ui_.text(body).substr(last->first, 9), "item-3099");
    EXPECT_TRUE(ui_.wait_until(in_view));

    // Typed in one go, "ada" is searched once the typing pauses: "ad" has
    // two matches, "ada" one.
    ASSERT_TRUE(ui_.set_text(field, ""));
    ui_.type("ada");
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("1/1"); })) << ui_.tree();
    EXPECT_EQ(selected(), "ada");
    EXPECT_TRUE(ui_.wait_until(in_view));
    // Its match, at the end of the body, stays in view when the theme
    // changes (the body is coloured anew).
    ASSERT_TRUE(ui_.press(ui_.button("Switch to light mode")));
    EXPECT_TRUE(ui_.wait_until(in_view)) << "the theme switch scrolled the match away";
    shoot("search-light");
}

// Ctrl+Left and Ctrl+Right switch tabs from a button and from the response
// viewer, and move by word in the URL field; at the smallest window size
// the strip keeps the active tab's chip on screen after a new tab and
// after each switch.
TEST_F(AccessibleWindowTest, TabKeysWorkWhereverTheFocusIsAndTheActiveTabStaysInView) {
    window()->resize(660, 520);
    ui_.settle();
    const std::string host = server_.url("").substr(7);  // "127.0.0.1:{port}"
    auto chip = [&](int n) { return ui_.button("GET " + host + "/tab/" + std::to_string(n)); };
    // On screen: right of the strip's buttons, left of the window's edge.
    const QRect close = ui_.extent(ui_.button("Close active request"));
    const int right_edge = window()->mapToGlobal(QPoint(window()->width(), 0)).x();
    auto on_screen = [&](const corvane_test::a11y::Control& c) {
        const QRect at = ui_.extent(c);
        return at.left() > close.right() && at.right() <= right_edge;
    };
    auto url = [&] { return ui_.text(ui_.input(kUrlField)); };
    ASSERT_TRUE(ui_.set_text(ui_.input(kUrlField), server_.url("/tab/1")));
    for (int n = 2; n <= 12; ++n) {
        ASSERT_TRUE(ui_.press(ui_.button("New HTTP request")));
        ASSERT_TRUE(ui_.set_text(ui_.input(kUrlField), server_.url("/tab/" + std::to_string(n))));
        ASSERT_TRUE(ui_.wait_until([&] { return on_screen(chip(n)); })) << "tab " << n << " is off screen";
    }
    shoot("tab-strip");

    // From a button: Ctrl+Right goes round to the first tab, scrolled back into view.
    ASSERT_TRUE(ui_.focus(ui_.button("Send")));
    ui_.key(Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(ui_.wait_until([&] { return url() == server_.url("/tab/1"); })) << url();
    EXPECT_TRUE(ui_.wait_until([&] { return on_screen(chip(1)); }));
    // From the response viewer: Ctrl+Left goes round to the last one.
    ASSERT_TRUE(send("/tab/1"));
    ASSERT_TRUE(ui_.focus(ui_.editor("Response body")));
    ui_.key(Qt::Key_Left, Qt::ControlModifier);
    ASSERT_TRUE(ui_.wait_until([&] { return url() == server_.url("/tab/12"); })) << url();
    EXPECT_TRUE(ui_.wait_until([&] { return on_screen(chip(12)); }));
    // In the URL field the keys move the caret by word; the tab stays.
    const auto field = ui_.input(kUrlField);
    ASSERT_TRUE(ui_.focus(field));
    ui_.key(Qt::Key_End);
    const int end = ui_.cursor(field);
    ui_.key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_LT(ui_.cursor(field), end);
    EXPECT_EQ(url(), server_.url("/tab/12"));
    EXPECT_EQ(state().active_tab, 11u);
    ASSERT_TRUE(ui_.press(ui_.button("Switch to light mode")));
    shoot("tab-strip-light");
    // Shift+Tab from the URL field reaches the method's pick list, which
    // wears the focus mark.
    ASSERT_TRUE(ui_.focus(ui_.input(kUrlField)));
    ui_.key(Qt::Key_Backtab);
    const auto method = ui_.pick_list("GET");
    ASSERT_TRUE(ui_.focused(method)) << ui_.focused_name();
    EXPECT_TRUE(shows_focus_mark(qobject_cast<QWidget*>(method.object()), false));
    shoot("focus-method-light");
}

namespace {

// The accessible node named `name` with the role `role` under `node`.
QAccessibleInterface* accessible_named(QAccessibleInterface* node, const QString& name, QAccessible::Role role) {
    if (!node) return nullptr;
    if (node->role() == role && node->text(QAccessible::Name) == name) return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (auto* found = accessible_named(node->child(i), name, role)) return found;
    return nullptr;
}

// While it lives, answers the file dialog's question whether to replace a
// file that exists with its "Yes" button, found by name and role and
// pressed through its accessible action. The question runs a loop of its
// own inside the press of "Save", so it is answered from a timer.
class ReplaceAnswer {
public:
    ReplaceAnswer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QMessageBox* box = nullptr;
            for (auto* top : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
            if (!box || box == pressed_) return;
            auto* yes = accessible_named(QAccessible::queryAccessibleInterface(box), "Yes", QAccessible::Button);
            if (!yes || !yes->actionInterface()) return;
            // Once: the press clicks a moment later, and a second press
            // would start that moment again.
            yes->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            pressed_ = box;
            ++answered;
        });
        timer_.start();
    }
    int answered = 0;

private:
    QTimer timer_;
    QMessageBox* pressed_ = nullptr;
};

std::string file_head(const std::filesystem::path& file, std::size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(bytes));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

}  // namespace

// Every save dialog of the window refuses the window's own database and
// its side files, typed by their own names or through a link: an error
// toast with the command line's message, nothing written, and the tree
// keeps every collection.
TEST_F(AccessibleWindowTest, ASaveDialogNeverWritesOverTheDatabase) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(save_in_new_collection("/kept/1", "Kept"));
    ASSERT_TRUE(ui_.set_text(ui_.input("New collection..."), "Other") && ui_.press(ui_.button("New")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("Other", {QAccessible::Button}).has_value(); })) << ui_.tree();
    ASSERT_TRUE(ui_.press(ui_.button("History")));
    const fs::path link = dir_ / "link.db";
    fs::create_symlink(database(), link);
    const std::string sqlite_head("SQLite format 3\0", 16);
    ASSERT_EQ(file_head(database(), 16), sqlite_head);
    // Nothing here writes to the database: its file keeps every byte.
    const std::string database_file = file_head(database(), fs::file_size(database()));

    auto from_menu = [&](const std::string& entry) {
        return [this, entry] { return ui_.open_context_menu(ui_.button("Kept")) && ui_.press(ui_.menu_item(entry)); };
    };
    const std::string wal = database().string() + "-wal";
    const struct {
        std::string dialog;
        std::function<bool()> open_dialog;
        fs::path typed;
        std::string role;
    } roads[] = {
        {"Postman", from_menu("Export as Postman"), database(), "the database"},
        {"HAR", from_menu("Export as HAR"), link, "the database"},
        {"OpenAPI", from_menu("Export as OpenAPI"), wal, "the write-ahead log of the database"},
        {"history", [this] { return ui_.press(ui_.button("Export")); }, link, "the database"},
        {"history journal", [this] { return ui_.press(ui_.button("Export")); }, database().string() + "-journal",
         "the rollback journal of the database"},
    };
    for (const auto& road : roads) {
        const std::string refusal = "Cannot write the export to " + road.typed.string() + ": it is " + road.role + " " +
                                    database().string();
        ASSERT_TRUE(road.open_dialog()) << road.dialog << "\n" << ui_.tree();
        // The dialog, by the names and roles it offers.
        ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("File name:", {QAccessible::EditableText}).has_value(); }))
            << road.dialog << "\n" << ui_.tree();
        ASSERT_TRUE(ui_.set_text(ui_.input("File name:"), road.typed.string())) << road.dialog;
        ReplaceAnswer replace;
        ASSERT_TRUE(ui_.press(ui_.button("Save"))) << road.dialog;
        const bool toasted = ui_.wait_until([&] {
            for (const auto& n : state().notifications.items())
                if (n.text == refusal && n.kind == corvane_client::ui::app::NotificationKind::Error) return true;
            return false;
        });
        std::string toasts;
        for (const auto& n : state().notifications.items()) toasts += "[" + n.text + "]";
        EXPECT_TRUE(toasted) << road.dialog << ": " << toasts;
        EXPECT_EQ(replace.answered, fs::exists(road.typed) ? 1 : 0) << road.dialog;
        if (road.dialog == "Postman") shoot("export-refused");

        EXPECT_EQ(file_head(database(), 16), sqlite_head) << road.dialog;
        EXPECT_TRUE(file_head(database(), fs::file_size(database()) + 1) == database_file) << road.dialog;
        EXPECT_NE(file_head(wal, 1), "{") << road.dialog;
        EXPECT_TRUE(fs::is_symlink(link)) << road.dialog;
        EXPECT_FALSE(fs::exists(database().string() + "-journal")) << road.dialog;
        auto collections = persistence::list_collections(state().db);
        ASSERT_TRUE(collections) << road.dialog;
        EXPECT_EQ(collections->size(), 2u) << road.dialog;
        EXPECT_TRUE(ui_.find("Kept", {QAccessible::Button}) && ui_.find("Other", {QAccessible::Button}))
            << road.dialog << "\n" << ui_.tree();
    }
    // A file beside it is written as before.
    ASSERT_TRUE(from_menu("Export as Postman")());
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.find("File name:", {QAccessible::EditableText}).has_value(); }));
    ASSERT_TRUE(ui_.set_text(ui_.input("File name:"), (dir_ / "kept.json").string()));
    ASSERT_TRUE(ui_.press(ui_.button("Save")));
    EXPECT_TRUE(ui_.wait_until([&] { return fs::exists(dir_ / "kept.json") && fs::file_size(dir_ / "kept.json") > 0; }));
}

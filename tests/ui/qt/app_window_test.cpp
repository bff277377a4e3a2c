// The real window, booted on a database of its own with HOME and the XDG
// folders in a temporary folder, driven on Qt's offscreen platform through
// its widgets and the accessibility interface.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>
#include <QCheckBox>

#include "common/log.hpp"
#include "persistence/database_cookies.hpp"
#include "persistence/database_settings.hpp"
#include "qt_fixture.hpp"
#include "services/secret_store.hpp"
#include "support/memory_secret_store.hpp"
#include "support/ws_peer.hpp"
#include "ui/qt/app_window.hpp"
#include "support/test_server.hpp"
#include "persistence/database_history.hpp"
#include "export/har12_check.hpp"
#include "persistence/database_collections.hpp"
#include "protocols/scripts_records.hpp"
#include "ui/views/graphql_view/graphql_view.hpp"
#include "persistence/database_mock.hpp"
#include "support/fake_chat_provider.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One node of the accessibility tree, copied out as plain values. The object pointer is borrowed:
// it may be null for a node without a QObject, and it dangles once a redraw deletes the widget. So
// take a new snapshot after events have been processed instead of keeping an old one.
struct Accessible {
    std::string name;
    QAccessible::Role role;
    QObject* object;
};

// Walks the tree depth first and records a parent before its children, siblings in child order.
// Callers lean on that order: button_named takes the first match, received_text_entry the last
// one.
void collect(QAccessibleInterface* node, std::vector<Accessible>& out, int depth = 0) {
    // A child may come back null, and the depth limit ends the recursion on a tree that is too
    // deep or loops. The root enters at depth 0, so nodes down to depth 60 are recorded and a node
    // at 61 is not.
    if (!node || depth > 60) return;
    // An invisible node is left out of the list, but its children are still walked below, so a
    // child that does not report itself invisible is still found.
    if (!node->state().invisible)
        out.push_back(Accessible{node->text(QAccessible::Name).toStdString(), node->role(), node->object()});
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), out, depth + 1);
}

// Takes a new snapshot on each call. If Qt has no accessible interface for the window, collect
// returns at once on the null root and the result is empty.
std::vector<Accessible> accessible_tree(QWidget* window) {
    std::vector<Accessible> out;
    collect(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

// Finds a button by its exact accessible name; the first match in tree order wins. Node, role and
// class must agree, so a label with the same text is passed over. A disabled button is returned as
// well, and the result is null when nothing matches yet, as before a pending redraw.
QAbstractButton* button_named(QWidget* window, const std::string& name) {
    for (const auto& a : accessible_tree(window))
        if (a.name == name && a.role == QAccessible::Button)
            if (auto* b = qobject_cast<QAbstractButton*>(a.object)) return b;
    return nullptr;
}

// Every button's accessible name, for failure messages.
std::string button_names(QWidget* window) {
    // Each name is put in brackets, so that empty names and spaces at either end stay visible: two
    // buttons give "[History][Settings]".
    std::string names;
    for (const auto& a : accessible_tree(window))
        if (a.role == QAccessible::Button) names += "[" + a.name + "]";
    return names;
}

// A shown text; one cut to its width (a toast) by its whole text, which
// it keeps as its accessible name.
bool has_label(QWidget* window, const QString& text) {
    // Searches the QLabel widgets directly, not the accessibility tree. A hidden label does not
    // count, and the text must match as a whole; label_contains is the one for a part of a text.
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && (label->text() == text || label->accessibleName() == text)) return true;
    return false;
}

// Gives each test a home folder and a log file of its own. The constructor changes the environment
// of the whole process and the destructor puts it back, so a window has to be created and
// destroyed within the test body, between the two.
class AppWindowTest : public corvane_test::QtTest {
protected:
    // The standard database path (below the temporary XDG folders) and an
    // in-memory credential store.
    static corvane_client::ui::app::ShellContext window_context() {
        // The default context is made after the constructor has redirected HOME and the XDG
        // variables, so its paths lie below dir_. A second call in one test leads to the same
        // database file but brings a new, empty credential store.
        auto context = corvane_client::ui::app::default_shell_context({});
        context.secrets = std::make_shared<corvane_test::InMemorySecretStore>();
        return context;
    }
    // Sets up in a fixed order: folder, subfolders, environment, log. GoogleTest builds a new
    // fixture object for each test, so the folder name, made of two random numbers, differs from
    // test to test and between test programs running side by side.
    AppWindowTest() {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("corvane-window-" + std::to_string(rd()) + std::to_string(rd()));
        for (const char* sub : {"home", "data", "config", "cache"}) fs::create_directories(dir_ / sub);
        // The first element spells out std::pair, which fixes the element type for the plain
        // braces after it.
        for (auto [name, sub] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                                 {"XDG_CACHE_HOME", "cache"}}) {
            // The old value is copied into a std::string before setenv runs, because the pointer
            // from getenv may not outlive that call. A variable that was not set is kept as
            // nullopt, which is different from one set to an empty string.
            if (const char* old = std::getenv(name)) saved_env_.emplace_back(name, old);
            else saved_env_.emplace_back(name, std::nullopt);
            setenv(name, (dir_ / sub).c_str(), 1);
        }
        log_path_ = dir_ / "log.txt";
        // Opened as a C stream because the logger writes to a FILE; log_text reads the same file
        // back through a stream of its own.
        log_file_ = std::fopen(log_path_.c_str(), "w");
        corvane_client::log::init_to(log_file_, "corvane_client::ui::app=info", "never");
    }
    // Undoes the constructor. Logging is set up anew before the file is closed, so that no log
    // line goes to a closed FILE, and the folder is removed last, after the log file in it has
    // been closed.
    ~AppWindowTest() override {
        corvane_client::log::init("", "never");
        if (log_file_) std::fclose(log_file_);
        for (const auto& [name, value] : saved_env_) {
            // A variable that was missing before the test is removed again, not left behind as an
            // empty one.
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ec;
        // The overload with an error code reports a failed removal in ec instead of throwing; an
        // exception leaving a destructor would end the test program.
        fs::remove_all(dir_, ec);
    }

    std::string log_text() {
        // The C stream buffers its output. Without the flush, the ifstream below would miss the
        // lines that have not reached the file yet.
        std::fflush(log_file_);
        std::ifstream in(log_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The standard database path, below the temporary XDG data folder.
    fs::path db_file() const { return dir_ / "data" / "corvane" / "client" / "data" / "corvane.db"; }

    fs::path dir_;
    fs::path log_path_;
    // Null when the log file could not be opened, which is why the destructor checks it before
    // closing.
    std::FILE* log_file_ = nullptr;
    // The four variables as they were before the test, nullopt for one that was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Runs the window's event loop until a condition holds or the time is up. The condition is checked
// first, so one that already holds returns true without processing events; a caller that needs the
// widgets redrawn must then pump events itself. With a condition that is always false it serves as
// a timed pause during which the window goes on working.
template <class Pred>
bool wait_for(ui::qt::ProgramHost& host, Pred done, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The clock is read after the condition, so work done in the last round still counts. The
        // limit is not exact: one call of process_events may run past it before the clock is
        // looked at again.
        if (std::chrono::steady_clock::now() > end) return false;
        // The window lives on the test's own thread. Unless its events are processed here, clicks,
        // redraws and results that arrive in the meantime would not be handled while the test
        // waits.
        host.process_events();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A window on `context`, shown and opened.
std::unique_ptr<corvane_test::TestAppWindow> opened_window(app::ShellContext context) {
    // The window is returned by pointer, so its address stays the same for the references that a
    // test takes to its host and program.
    auto window = std::make_unique<corvane_test::TestAppWindow>(std::move(context));
    window->host().show();
    // An EXPECT, because the ASSERT macros work just in functions returning void. A window that
    // fails to open is recorded as a failure and still returned.
    EXPECT_TRUE(wait_for(window->host(), [&] { return window->program().state().main_window.has_value(); }));
    return window;
}

// Renders the widget into a file below the build folder, replacing an older picture of the same
// name. A failed save ends this helper and marks the test as failed, but the test itself goes on.
void shoot(QWidget* window, const std::string& name) {
    const auto dir = fs::path(CORVANE_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    const auto path = dir / name;
    ASSERT_TRUE(window->grab().save(QString::fromStdString(path.string()))) << path;
}

}  // namespace

// Goes through the whole life of a window: opening, tabs, toast, theme, shortcut, quitting, and
// then what its destruction leaves in the log and in the database.
TEST_F(AppWindowTest, BootsDrivesTabsThemeToastsAndMenuThenCleansUp) {
    {
        // The window lives in this inner block, so its destructor has run by the time the log and
        // the stored cookies are read further down.
        corvane_test::TestAppWindow window(window_context());
        auto& host = window.host();
        auto& program = window.program();
        QWidget* w = host.window();
        host.show();
        ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));

        // The window as it opens: title, size, minimum, one request tab, dark.
        EXPECT_EQ(w->windowTitle().toStdString(), "Corvane Client");
        EXPECT_EQ(w->size(), QSize(1024, 768));
        EXPECT_EQ(w->minimumSize(), QSize(660, 520));
        EXPECT_TRUE(fs::exists(db_file()));
        EXPECT_EQ(program.state().tabs.size(), 1u);
        EXPECT_TRUE(program.state().dark_mode);

        // Every control of the toolbar and the tab strip is named for
        // assistive technology by its visible text (or its tooltip).
        const std::string tab_name = "GET jsonplaceholder.ty\u2026e.com/todos/1";
        // The title is compared with the function that makes it before it is used for look-ups. If
        // the shortening of long addresses changes, the test fails here and not with a missing
        // button later on.
        EXPECT_EQ("GET " + app::tab_title(program.state().tabs[0], 0), tab_name);
        // The theme button is named after the theme it switches to, so a window that opens dark
        // offers "Switch to light mode".
        for (std::string control : {"History", "Collections", "AI", "Environments", "Settings", "Switch to light mode",
                                    "New HTTP request", "Close active request", "Send"})
            EXPECT_NE(button_named(w, control), nullptr) << control;
        EXPECT_NE(button_named(w, tab_name), nullptr);
        bool mode_picker = false, environment_picker = false;
        for (const auto& a : accessible_tree(w)) {
            // A combo box is found by its current choice, which is its accessible name here:
            // "HTTP" for the mode picker and "No environment" for the environment picker.
            if (a.role == QAccessible::ComboBox && a.name == "HTTP") mode_picker = true;
            if (a.role == QAccessible::ComboBox && a.name == "No environment") environment_picker = true;
        }
        EXPECT_TRUE(mode_picker);
        EXPECT_TRUE(environment_picker);
        // The last tab cannot be closed: the button is off with one tab and is expected to be on
        // once a second tab exists.
        EXPECT_FALSE(button_named(w, "Close active request")->isEnabled());
        shoot(w, "app-dark.png");

        // New tab, switch, close.
        QTest::mouseClick(button_named(w, "New HTTP request"), Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return program.state().tabs.size() == 2; }));
        EXPECT_EQ(program.state().active_tab, 1u);
        // State and widgets do not change together: the tab is in the state first and the button
        // follows with a later redraw. The two are therefore waited for one after the other.
        ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Close active request")->isEnabled(); }));
        // Both tabs hold the same example address and so share one accessible name. The look-up
        // has to return two buttons, and the first in tree order must be the tab with index 0,
        // which the click below confirms.
        auto tabs = accessible_tree(w);
        std::vector<QAbstractButton*> tab_buttons;
        for (const auto& a : tabs)
            if (a.name == tab_name)
                if (auto* b = qobject_cast<QAbstractButton*>(a.object)) tab_buttons.push_back(b);
        ASSERT_EQ(tab_buttons.size(), 2u);
        QTest::mouseClick(tab_buttons[0], Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return program.state().active_tab == 0; }));
        QTest::mouseClick(button_named(w, "Close active request"), Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return program.state().tabs.size() == 1; }));

        // A toast from the menu's About item, at the bottom right, clear of
        // the toolbar.
        auto* bar = w->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        QStringList menus;
        for (auto* a : bar->actions()) menus << a->text();
        EXPECT_EQ(menus, QStringList({"File", "Edit", "View", "Help"}));
        QAction* about = nullptr;
        // The actions sit in the menus, not in the bar, whose own actions are the four menu
        // titles. findChildren searches the menus as well, and triggering the action works without
        // opening a menu on the screen.
        for (auto* a : bar->findChildren<QAction*>())
            if (a->text() == "About Corvane") about = a;
        ASSERT_NE(about, nullptr);
        about->trigger();
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Corvane Client v0.7.0"); }));
        for (auto* label : w->findChildren<QLabel*>())
            if (label->text() == "Corvane Client v0.7.0") {
                // The label's top right corner in window coordinates. In the window of 1024 by 768
                // it has to lie to the right of x = 964 and below y = 384.
                const QPoint at = label->mapTo(w, QPoint(label->width(), 0));
                EXPECT_GT(at.x(), w->width() - 60) << "the toast sits at the right edge";
                EXPECT_GT(at.y(), w->height() / 2) << "the toast sits at the foot of the window";
            }

        // The theme toggle: light, stored as "theme".
        QTest::mouseClick(button_named(w, "Switch to light mode"), Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return !program.state().dark_mode; }));
        ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Switch to dark mode") != nullptr; }));
        // The setting is read through the window's own database connection, which shows that the
        // toggle stored the theme and did not just redraw the window.
        EXPECT_EQ(corvane_client::persistence::get_setting(program.state().db, "theme"), "light");
        shoot(w, "app-light.png");

        // The toast goes by itself once its 3 seconds are up.
        ASSERT_TRUE(wait_for(host, [&] { return !has_label(w, "Corvane Client v0.7.0"); }, 5s));
        // The label disappearing is not enough: the notification must also have left the state, or
        // a later redraw would bring it back. The wait above gets 5 seconds, since the usual limit
        // equals the toast's own 3.
        EXPECT_TRUE(program.state().notifications.empty());

        // Ctrl+N from the window (no widget takes it) opens a tab.
        w->setFocus();
        QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(wait_for(host, [&] { return program.state().tabs.size() == 2; }));

        // A cookie for the save at the end of the run.
        {
            // The jar is changed under its lock. The block ends before the event loop runs again,
            // so window code that takes the same lock is not held up by the test.
            auto guard = program.state().cookie_jar->lock();
            corvane_client::cookie::Cookie c;
            c.name = "sid";
            c.value = "abc";
            c.domain = "example.com";
            c.path = "/";
            corvane_client::cookie::cookie_jar_insert(*guard, c);
        }

        // Quit from the menu closes the window.
        QAction* quit = nullptr;
        for (auto* a : bar->findChildren<QAction*>())
            if (a->text() == "Quit Corvane") quit = a;
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        // Quitting hides the window and leaves it alive; the state is dropped when the variable
        // goes out of scope at the end of this block.
        ASSERT_TRUE(wait_for(host, [&] { return !w->isVisible(); }));
    }
    // The state was dropped: the cookies were saved, then the clean-up logged.
    const std::string log = log_text();
    EXPECT_NE(log.find("Corvane cleanup complete"), std::string::npos) << log;
    // Opened afresh from the file, so the cookie found below was really written to disk and does
    // not come from the memory of the window that has gone.
    auto db = corvane_client::persistence::open_database(db_file());
    ASSERT_TRUE(db);
    auto jar = corvane_client::persistence::load_cookies(*db);
    ASSERT_TRUE(jar);
    EXPECT_EQ(corvane_client::cookie::cookie_jar_domain_cookies(*jar, "example.com").size(), 1u);
}

namespace {

// Finds a widget by class and object name and skips hidden ones, since a redraw may leave the old
// widget around for a moment next to its successor. The pointer is good until the next redraw, so
// most callers look the widget up again instead of keeping it. With QWidget as the class, widgets
// of other classes match too.
template <class W>
W* widget_named(QWidget* window, const char* object_name) {
    for (auto* w : window->findChildren<W*>(QString::fromLatin1(object_name)))
        if (w->isVisible()) return w;
    return nullptr;
}

// Counts visible labels by their text alone. Unlike has_label it does not look at accessible
// names, so a text that was cut to fit is not counted.
std::size_t visible_labels(QWidget* window, const QString& text) {
    std::size_t n = 0;
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text) ++n;
    return n;
}

// Picks the WebSocket tool from the workspace mode picker; true once the
// panel's URL field shows.
bool open_websocket_panel(ui::qt::ProgramHost& host, QWidget* w) {
    auto* mode = widget_named<QComboBox>(w, "workspace-mode");
    if (!mode) return false;
    // Setting the index from code does not make Qt send the activated signal, which stands for a
    // choice made by the user. It is sent by hand, since the window would otherwise not hear of
    // the change.
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    return wait_for(host, [&] { return widget_named<QLineEdit>(w, "ws-url") != nullptr; });
}

// The newest entry of the WebSocket log received as text whose accessible
// name holds `part`; none when no entry does.
QAbstractButton* received_text_entry(QWidget* w, std::string_view part = {}) {
    // The loop has no early exit: a later match replaces an earlier one, and in tree order the
    // last is the newest. An empty part is found in any name, so the default takes the newest
    // received text whatever it says.
    QAbstractButton* found = nullptr;
    for (const auto& a : accessible_tree(w))
        if (a.role == QAccessible::Button && a.name.starts_with("Received Text") && a.name.find(part) != std::string::npos)
            found = qobject_cast<QAbstractButton*>(a.object);
    return found;
}

}  // namespace

// Follows one connection from the empty form to the disconnect. Most steps are checked twice: in
// the panel's state and in what the widgets show or what the peer reports.
TEST_F(AppWindowTest, WebSocketPanelConnectsSendsShowsBothDirectionsAndDisconnects) {
    namespace ws = corvane_client::protocols::websocket;
    namespace wsp = corvane_client::ui::app;
    // Declared before the window and so destroyed after it: the peer is still there while the
    // window closes its connection.
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    // A reference into the live state, so each check below reads the values of that moment and not
    // a copy made here.
    const auto& panel = program.state().websocket;

    ASSERT_TRUE(open_websocket_panel(host, w));
    EXPECT_TRUE(has_label(w, "Disconnected"));
    EXPECT_TRUE(has_label(w, "No messages yet"));
    auto* connect = button_named(w, "Connect");
    ASSERT_NE(connect, nullptr);
    EXPECT_FALSE(connect->isEnabled()) << "no URL yet";

    // The form: URL, a handshake header (its secret shown masked), options.
    QTest::keyClicks(widget_named<QLineEdit>(w, "ws-url"), QString::fromStdString(peer->url("/echo")));
    ASSERT_TRUE(wait_for(host, [&] { return panel.url == peer->url("/echo"); }));
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Plaintext WebSocket. Use wss:// for an encrypted connection."); }));
    QTest::mouseClick(button_named(w, "Headers (0)"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QLineEdit>(w, "ws-header-name") != nullptr; }));
    QTest::keyClicks(widget_named<QLineEdit>(w, "ws-header-name"), "Authorization");
    // Typing the header name turns the value field into a password field, so the test waits for
    // that before it types the secret. The field is looked up again on each use, since the redraw
    // may have replaced it.
    ASSERT_TRUE(wait_for(host, [&] {
        return widget_named<QLineEdit>(w, "ws-header-value")->echoMode() == QLineEdit::Password;
    }));
    QTest::keyClicks(widget_named<QLineEdit>(w, "ws-header-value"), "Bearer s3cret");
    QTest::keyClick(widget_named<QLineEdit>(w, "ws-header-value"), Qt::Key_Return);
    // Return in the value field adds the header to the list. The label checked next shows dots in
    // place of the value.
    ASSERT_TRUE(wait_for(host, [&] { return panel.headers.size() == 1; }));
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, QString::fromUtf8("Authorization: ••••••")); }));
    QTest::mouseClick(button_named(w, "Connection options"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QLineEdit>(w, "ws-subprotocol") != nullptr; }));
    QTest::keyClicks(widget_named<QLineEdit>(w, "ws-subprotocol"), "chat");
    ASSERT_TRUE(wait_for(host, [&] { return panel.subprotocol == "chat"; }));

    // Connect: the peer sees the header and the subprotocol.
    QTest::mouseClick(button_named(w, "Connect"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return panel.status.is<wsp::WsConnectionStatus::Connected>(); }, 10s));
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Connected") && button_named(w, "Disconnect"); }));
    auto upgrade = peer->wait_event("upgrade");
    ASSERT_TRUE(upgrade);
    // The headers are searched as one text, so their order and the case of their names do not
    // matter. The value that the panel masks must reach the peer unmasked.
    const std::string raw = (*upgrade)["rawHeaders"].dump();
    EXPECT_NE(raw.find("Bearer s3cret"), std::string::npos) << raw;
    auto opened = peer->wait_event("open");
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["protocol"], "chat");

    // Send from the composer (Enter), then a JSON text with the button: the
    // log shows each in both directions.
    auto* composer = widget_named<QLineEdit>(w, "ws-composer");
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer, "hello from the window");
    // An enabled Send button is the sign that the typed text has reached the panel and has been
    // drawn; Return is pressed after that.
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Send")->isEnabled(); }));
    QTest::keyClick(composer, Qt::Key_Return);
    // The peer echoes each text, so one sending adds two entries. The log grows from 2 to 4 with
    // the JSON text and to 6 with the ping and its pong, sent entries at even positions and
    // received ones at odd positions.
    ASSERT_TRUE(wait_for(host, [&] { return panel.messages.size() == 2; }, 10s));
    EXPECT_EQ(panel.messages[0].direction, ">");
    EXPECT_EQ(panel.messages[1].direction, "<");
    EXPECT_EQ(panel.messages[1].data, "hello from the window");
    EXPECT_TRUE(panel.message_input.empty());
    QTest::keyClicks(composer, R"({"b":2,"a":[1,"x"]})");
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Send")->isEnabled(); }));
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return panel.messages.size() == 4; }, 10s));
    auto seen = peer->wait_event("message");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["data"], "hello from the window");
    // A ping: the peer's pong is logged as received.
    QTest::mouseClick(button_named(w, "Ping"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return panel.messages.size() == 6; }));
    EXPECT_EQ(panel.messages[4].message_type, ws::WsMessageType::Ping);
    EXPECT_EQ(panel.messages[5].message_type, ws::WsMessageType::Pong);
    // Six entries give three "Sent" and three "Received" labels. The numbers are printed on
    // failure, because they tell a missing entry from one shown with the wrong direction.
    ASSERT_TRUE(wait_for(host, [&] {
        return visible_labels(w, "Sent") == 3 && visible_labels(w, "Received") == 3 &&
               has_label(w, QString::fromStdString(panel.messages[1].data));
    })) << visible_labels(w, "Sent") << " sent, " << visible_labels(w, "Received") << " received";
    EXPECT_TRUE(has_label(w, "6"));

    // The form's sections fold away; the sections hold at most 280.
    auto* sections = widget_named<QWidget>(w, "ws-sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_LE(sections->height(), 280);
    // The button's name carries the number of headers: it was "Headers (0)" before the row was
    // added, and a look-up under the old name would now return null.
    QTest::mouseClick(button_named(w, "Headers (1)"), Qt::LeftButton);
    QTest::mouseClick(button_named(w, "Connection options"), Qt::LeftButton);
    // With both parts folded the area around them is hidden or gone as well; widget_named returns
    // null in either case.
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QWidget>(w, "ws-sections") == nullptr; }));

    // Expand the received JSON echo: its pretty form.
    QAbstractButton* echo_entry = received_text_entry(w, "{\"b\":2");
    // Two received texts are in the log. The start of the JSON picks the second one, since an
    // entry's name holds the beginning of its message.
    ASSERT_NE(echo_entry, nullptr);
    QTest::mouseClick(echo_entry, Qt::LeftButton);
    // The message was sent as b, then a; the pretty form sorts the keys and indents by two spaces.
    // The label must hold exactly this text.
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "{\n  \"a\": [\n    1,\n    \"x\"\n  ],\n  \"b\": 2\n}"); }));
    shoot(w, "websocket-dark.png");

    QTest::mouseClick(button_named(w, "Switch to light mode"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Switch to dark mode") != nullptr; }));
    shoot(w, "websocket-light.png");

    // Disconnect: the panel settles, the sending controls are off.
    QTest::mouseClick(button_named(w, "Disconnect"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return panel.status.is<wsp::WsConnectionStatus::Disconnected>(); }));
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Disconnected"); }));
    // The sender has to be gone along with the connection, or the panel could still try to send on
    // a closed socket.
    EXPECT_FALSE(panel.sender.has_value());
    EXPECT_FALSE(button_named(w, "Ping")->isEnabled());
    EXPECT_TRUE(peer->wait_event("close"));
}

namespace {

// The process's resident memory in bytes (VmRSS of /proc/self/status).
std::uint64_t resident_bytes() {
    // Returns 0 if the file cannot be read or has no such line, as on a system without /proc.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives the value in kB after the label. substr(6) drops "VmRSS:", stoull skips the
    // blanks and stops at the unit, so a line with 51200 kB gives 52,428,800 bytes.
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// AddressSanitizer keeps freed memory in quarantine and runs the window
// several times slower: resident sizes and short time bounds say nothing
// there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
// The flag follows a macro that the compiler sets itself. It is tested with a plain if, so the
// bounds are compiled in both kinds of build and merely skipped under the sanitizer.
constexpr bool kSanitized = false;
#endif

}  // namespace

// One hostile message, 200,000 "[" followed by as many "]", expanded in the
// message log: the window keeps answering, its memory stays small, and the
// entry shows the message's first part as it came with a note of its size.
TEST_F(AppWindowTest, AHostileWebSocketMessageNeitherHangsTheWindowNorEatsItsMemory) {
    auto peer = corvane_test::WsPeer::start();
    ASSERT_TRUE(peer);
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    const auto& panel = program.state().websocket;

    ASSERT_TRUE(open_websocket_panel(host, w));
    const std::string url = peer->url("/deep-brackets?n=200000");
    QTest::keyClicks(widget_named<QLineEdit>(w, "ws-url"), QString::fromStdString(url));
    ASSERT_TRUE(wait_for(host, [&] { return panel.url == url && button_named(w, "Connect")->isEnabled(); }));
    QTest::mouseClick(button_named(w, "Connect"), Qt::LeftButton);
    // The peer sends its message on connecting, without being asked, so the log holds one entry.
    // On failure the panel's connection error is printed with the count.
    ASSERT_TRUE(wait_for(host, [&] { return panel.messages.size() == 1; }, 10s))
        << panel.messages.size() << " entries; " << (panel.status.error() ? *panel.status.error() : "no error");
    // 200,000 opening and 200,000 closing brackets make 400,000 bytes: the message is stored
    // whole, and the shortening checked below concerns the display alone.
    ASSERT_EQ(panel.messages[0].data.size(), 400000u);

    QAbstractButton* entry = nullptr;
    ASSERT_TRUE(wait_for(host, [&] { return (entry = received_text_entry(w)) != nullptr; })) << button_names(w);
    // Measured before the click so that the failure message can tell growth caused by expanding
    // the entry from memory that was already in use.
    const std::uint64_t before = resident_bytes();
    QTest::mouseClick(entry, Qt::LeftButton);

    // While the body is formatted and drawn, a queued call keeps running
    // within a short time, round after round, and memory stays low.
    const QString note = "Showing the first 64.0 KB of 390.6 KB as received";
    std::uint64_t peak = before;
    bool shown = false;
    // Runs at least 10 rounds, also when the note shows early, and at most 40. If the note appears
    // in round 3, the loop goes on through round 9; if it does not appear, the loop ends after
    // round 39 and the check below it fails.
    for (int round = 0; round < 40 && !(shown && round >= 10); ++round) {
        bool ran = false;
        // The call is put into the window's event queue and runs when the loop gets to it. The
        // time until ran turns true is therefore how long the window was busy with other work.
        QMetaObject::invokeMethod(w, [&ran] { ran = true; }, Qt::QueuedConnection);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_for(host, [&] { return ran; }, 2s)) << "round " << round;
        // Two limits: a round longer than 1 second is recorded and the test goes on, while the
        // wait above ends the test after 2 seconds.
        if (!kSanitized) EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "round " << round;
        // Sampled in each round, because formatting may need a lot of memory for a moment and give
        // it back before the loop ends.
        peak = std::max(peak, resident_bytes());
        shown = shown || has_label(w, note);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(shown);
    if (!kSanitized) EXPECT_LT(peak, 400ull * 1024 * 1024) << "before expanding: " << before;
    ASSERT_TRUE(panel.expanded_body && panel.expanded_body->shown);
    // The shown part is 65,536 bytes, the 64.0 KB of the note, and the whole is 400,000 / 1024 =
    // 390.6 KB. The message opens with 200,000 brackets of one kind, so its first part holds no
    // closing one.
    EXPECT_EQ(panel.expanded_body->shown->text, std::string(65536, '['));
    EXPECT_FALSE(panel.expanded_body->shown->formatted);
    shoot(w, "websocket-hostile-message.png");

    // A click on the expanded entry (a widget of its own) folds it again.
    QAbstractButton* expanded = received_text_entry(w);
    ASSERT_NE(expanded, nullptr);
    QTest::mouseClick(expanded, Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return !panel.selected_entry && !has_label(w, note); }));
    QTest::mouseClick(button_named(w, "Disconnect"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return panel.status.is<corvane_client::ui::app::WsConnectionStatus::Disconnected>(); }));
}

// A request typed into the real window and sent to the loopback server: the
// response panel shows status, headers, timeline and the highlighted body;
// the history gains one row; a slow send is cancelled.
TEST_F(AppWindowTest, SendsARequestAndShowsTheResponseInBothThemes) {
    using T = ui::update::TabMessage;
    using KV = corvane_client::models::KeyValueEditorMessage;
    // Answers by the start of the path: a path beginning with "/slow" is held back for 3 seconds,
    // so that the cancel at the end finds a request still running, and other paths get a small
    // JSON body. The server is declared before the window and outlives it.
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        if (r.target.rfind("/slow", 0) == 0) {
            auto slow = corvane_test::TestResponse::text(200, "late");
            slow.delay = 3s;
            return slow;
        }
        return corvane_test::TestResponse::text(200, R"({"user":{"id":7,"name":"Ada","active":true},"tags":["a","b"]})",
                                                 "application/json")
            .with_header("X-Served", "loopback");
    });
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    // Written straight into the state, so the history counts as open when the toggles below begin:
    // the first ToggleHistory closes it and the last one opens it again.
    program.state().show_history = true;

    QLineEdit* url = nullptr;
    for (auto* edit : w->findChildren<QLineEdit*>())
        if (edit->placeholderText() == "Enter a URL or paste cURL") url = edit;
    ASSERT_NE(url, nullptr);
    url->setFocus();
    // Selects the example address, so that the typed one replaces it instead of being added to it.
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(url, QString::fromStdString(server.url("/users/7")));
    host.process_events();
    ASSERT_EQ(program.state().tabs[0].url, server.url("/users/7"));
    // Panels coming and going beside the tab keep the URL field, its focus
    // and its caret: the history and collections sidebars, the side panel.
    {
        // A QPointer turns null when its widget is deleted. A field that was rebuilt is thus
        // noticed, where a plain pointer would be read after its widget has gone.
        QPointer<QLineEdit> kept(url);
        const int caret = url->cursorPosition();
        int step = 0;
        // (A 1024 px window has room for the tab beside one sidebar, or
        // beside the side panel; closing the cURL box leaves the code panel.)
        for (ui::update::Message toggle : {ui::update::Message{ui::update::ToggleHistory{}},
                                    ui::update::Message{ui::update::Tab{0, T{T::ToggleCurlImport{}}}},
                                    ui::update::Message{ui::update::Tab{0, T{T::ToggleCurlImport{}}}},
                                    ui::update::Message{ui::update::Tab{0, T{T::ClosePanel{}}}},
                                    ui::update::Message{ui::update::ToggleCollections{}}, ui::update::Message{ui::update::ToggleCollections{}},
                                    ui::update::Message{ui::update::ToggleHistory{}}}) {
            // The layout changes when the events are processed. Checking right after the dispatch
            // would look at the widgets as they were before the toggle.
            program.dispatch(std::move(toggle));
            host.process_events();
            ASSERT_FALSE(kept.isNull()) << "after toggle " << step;
            EXPECT_TRUE(kept->hasFocus()) << "after toggle " << step;
            EXPECT_EQ(kept->cursorPosition(), caret) << "after toggle " << step;
            ++step;
        }
        EXPECT_TRUE(program.state().show_history);
    }
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::MethodSelected{"POST"}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::KeyChanged{0, "X-Client"}}}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::ValueChanged{0, "window"}}}}}});
    // A reference to the tab's live text; its revision and size are read at the moment the edit
    // below is built.
    const auto& body = program.state().tabs[0].body;
    // Replaces the whole body: the edit covers the range from 0 to the present size and carries
    // the revision of the text it was made from. The closing 7 is the length of the new text.
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::BodyEditorAction{ui::toolkit::EditorAction::make_edit(
                                                  body.revision(), ui::toolkit::EditorEdit{0, body.text().size(), R"({"q":1})"}, 7)}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Headers}}}});
    host.process_events();

    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    // Two things must be finished: the response has arrived, and its preview text, which is
    // prepared afterwards, is no longer pending. Checks of the viewer would otherwise be made too
    // early.
    ASSERT_TRUE(wait_for(host, [&] {
        const auto& tab = program.state().tabs[0];
        return std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) && !tab.pending_preview;
    }, 5s));
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("X-Client"), "window");
    EXPECT_EQ(seen.body, R"({"q":1})");
    EXPECT_TRUE(has_label(w, "200 OK"));
    EXPECT_TRUE(program.state().tabs[0].preview_is_json);
    EXPECT_NE(program.state().tabs[0].response_viewer.text().find("\"Ada\""), std::string::npos);
    // The history row arrives separately from the response, so it is waited for on its own.
    ASSERT_TRUE(wait_for(host, [&] { return program.state().history_panel.rows.size() == 1; }));
    // A condition that does not come true, with the result ignored: the window simply gets 200 ms
    // to finish its redraws before the picture is taken. The same pause stands before other
    // screenshots below.
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "request-dark.png");

    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::ResponseTabSelected{app::ResponseTab::Headers}}}});
    host.process_events();
    // Header names are not case-sensitive and may reach the panel in lower case, so both spellings
    // are accepted.
    EXPECT_TRUE(has_label(w, "X-Served") || has_label(w, "x-served"));
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::ResponseTabSelected{app::ResponseTab::Timeline}}}});
    host.process_events();
    EXPECT_TRUE(has_label(w, "Status:"));
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::ResponseTabSelected{app::ResponseTab::Body}}}});
    QTest::mouseClick(button_named(w, "Switch to light mode"), Qt::LeftButton);
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "request-light.png");

    // Cancel on a slow response.
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{server.url("/slow")}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
    host.process_events();
    // One round of events is enough to draw the Cancel button, and the answer is still about 3
    // seconds away, so the click meets a running request.
    ASSERT_NE(button_named(w, "Cancel"), nullptr);
    QTest::mouseClick(button_named(w, "Cancel"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Request cancelled"); }));
}

// The request body and a non-JSON response keep their colouring while the
// user types elsewhere: the editors keep their lexers, so neither document
// is read again nor restyled on every keystroke.
TEST_F(AppWindowTest, TypingElsewhereKeepsTheBodyAndPreviewLexers) {
    using T = ui::update::TabMessage;
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(200, "<p class=\"x\">hello</p>", "text/html");
    });
    auto window = opened_window(window_context());
    auto& host = window->host();
    auto& program = window->program();
    QWidget* w = host.window();
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{server.url("/page")}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Body}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::RawContentTypeSelected{corvane_client::RawBodyFormat::Html}}}});
    const auto& body = program.state().tabs[0].body;
    const std::string markup = "<div id=\"a\"><b>bold</b></div>";
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::BodyEditorAction{ui::toolkit::EditorAction::make_edit(
                                                  body.revision(), ui::toolkit::EditorEdit{0, body.text().size(), markup},
                                                  markup.size())}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
    ASSERT_TRUE(wait_for(host, [&] {
        const auto& tab = program.state().tabs[0];
        return std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) && !tab.pending_preview;
    }, 5s));
    host.process_events();
    // Found by object name, visible or not: the test is about the editors being kept, not about
    // which one is in front.
    auto* body_editor = w->findChild<QsciScintilla*>("body-editor");
    auto* preview = w->findChild<QsciScintilla*>("response-preview");
    ASSERT_NE(body_editor, nullptr);
    ASSERT_NE(preview, nullptr);
    // The lexers are held by QPointer because an address alone proves little: a new lexer could be
    // placed where a deleted one was. After a deletion data() is null, so the comparisons at the
    // end would fail in that case too.
    QPointer<QsciLexer> body_lexer = body_editor->lexer();
    QPointer<QsciLexer> preview_lexer = preview->lexer();
    ASSERT_FALSE(body_lexer.isNull());
    ASSERT_FALSE(preview_lexer.isNull());

    QLineEdit* url = nullptr;
    for (auto* edit : w->findChildren<QLineEdit*>())
        if (edit->placeholderText() == "Enter a URL or paste cURL") url = edit;
    ASSERT_NE(url, nullptr);
    url->setFocus();
    // The caret goes to the end first, so the typed text is added to the address and each key
    // changes the tab's URL while the body and the response stay as they are.
    QTest::keyClick(url, Qt::Key_End);
    QTest::keyClicks(url, "?page=2");
    host.process_events();
    EXPECT_EQ(program.state().tabs[0].url, server.url("/page") + "?page=2");
    EXPECT_EQ(body_editor->lexer(), body_lexer.data());
    EXPECT_EQ(preview->lexer(), preview_lexer.data());
}

// A mock server made in the real window: created from the list, given two
// endpoints, started, asked by a request tab, its request in the log, then
// stopped.
TEST_F(AppWindowTest, MockServerCreatedStartedAskedFromARequestTabAndStopped) {
    namespace mock = corvane_client::protocols::mock_server;
    using M = app::MockServerMessage;
    // From here the window runs the mock server and is also the client that asks it.
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    const auto& page = program.state().mock_servers;
    auto* mode = widget_named<QComboBox>(w, "workspace-mode");
    ASSERT_NE(mode, nullptr);
    // Choosing from code does not send activated, so the signal is sent by hand. Index 3 is the
    // mock server page and 0 the request workspace.
    auto choose_mode = [&](int index) {
        mode->setCurrentIndex(index);
        Q_EMIT mode->activated(index);
    };
    choose_mode(3);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Select a mock server"); }));

    // The list's "+" opens the form; the server is created on a free port.
    QTest::mouseClick(button_named(w, "New mock server"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QLineEdit>(w, "mock-server-name") != nullptr; }));
    QTest::keyClicks(widget_named<QLineEdit>(w, "mock-server-name"), "Shop");
    ASSERT_TRUE(wait_for(host, [&] { return page.new_server_name == "Shop"; }));
    host.process_events();  // the button's message carries the name as last drawn
    QTest::mouseClick(button_named(w, "Create"), Qt::LeftButton);
    // The part after << is evaluated only when the wait has failed. It lists the rows, the buttons
    // and the open toasts, because a failed creation would most likely be reported in a toast.
    ASSERT_TRUE(wait_for(host, [&] { return page.rows.size() == 1 && button_named(w, "Shop"); }))
        << page.rows.size() << " rows; buttons " << button_names(w) << "; toasts " << [&] {
               std::string t;
               for (const auto& n : program.state().notifications.items()) t += "[" + n.text + "]";
               return t;
           }();
    // Copied, not referenced: the rows may be replaced when the server is changed, while the id
    // stays valid as the key for its status and its log entries.
    const auto id = page.rows[0].config.id;
    QTest::mouseClick(button_named(w, "Shop"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return page.selected == id && has_label(w, "No endpoints configured"); }));

    // Two endpoints through the editor.
    auto type_into = [&](const char* object, const QString& text) {
        // The ASSERT leaves just this lambda, so a missing field marks the test as failed and the
        // caller goes on.
        auto* edit = widget_named<QLineEdit>(w, object);
        ASSERT_NE(edit, nullptr) << object;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    };
    auto set_body = [&](const std::string& text) {
        // The body is changed by a message and not by typing. The endpoint editor must be open at
        // this point, since its optional is read without a check.
        const auto& body = page.endpoint_editor->body;
        program.dispatch(ui::update::Message{ui::update::MockServer{M{M::EndpointBodyEdited{ui::toolkit::EditorAction::make_edit(
            body.revision(), ui::toolkit::EditorEdit{0, body.text().size(), text}, text.size())}}}});
    };
    QTest::mouseClick(button_named(w, "Add Endpoint"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QLineEdit>(w, "mock-endpoint-path") != nullptr; }));
    type_into("mock-endpoint-path", "/users");
    set_body(R"({"users": ["ada", "grace"]})");
    ASSERT_TRUE(wait_for(host, [&] { return page.endpoint_editor && page.endpoint_editor->form.path == "/users"; }));
    QTest::mouseClick(button_named(w, "Save"), Qt::LeftButton);
    // Saving drops the editor's state and adds the endpoint to the server's row, so both are
    // waited for before the next endpoint is opened.
    ASSERT_TRUE(wait_for(host, [&] { return !page.endpoint_editor && page.rows[0].config.endpoints.size() == 1; }));

    QTest::mouseClick(button_named(w, "Add Endpoint"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QComboBox>(w, "mock-endpoint-method") != nullptr; }));
    auto* method = widget_named<QComboBox>(w, "mock-endpoint-method");
    // Index 1 of the method list is POST, which the wait on the form below confirms. As with the
    // mode picker, the signal has to be sent by hand.
    method->setCurrentIndex(1);
    Q_EMIT method->activated(1);
    type_into("mock-endpoint-path", "/orders");
    type_into("mock-endpoint-status", "201");
    set_body("created");
    // Waits until the choice and the typed status have reached the form, so that Save works with
    // the new values.
    ASSERT_TRUE(wait_for(host, [&] {
        return page.endpoint_editor && page.endpoint_editor->form.method == "POST" &&
               page.endpoint_editor->form.status == "201";
    }));
    QTest::mouseClick(button_named(w, "Save"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return page.rows[0].config.endpoints.size() == 2 && has_label(w, "/orders"); }));

    // Start: the panel says where it runs.
    QTest::mouseClick(button_named(w, "Start"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] {
        return mock::mock_server_status_of(program.state().mock_runs, id).is<mock::MockServerStatus::Running>();
    }, 5s));
    // std::get throws if the status is another one; the wait above has made sure that it is
    // Running. The port was chosen at the start, so the address has to be read from here.
    const auto port = std::get<mock::MockServerStatus::Running>(
                          mock::mock_server_status_of(program.state().mock_runs, id).value)
                          .port;
    const auto address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, QString::fromStdString("Running on " + address)); }));
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Stop") != nullptr; }));

    // A request tab asks it.
    choose_mode(0);
    QLineEdit* url = nullptr;
    // Changing the mode draws the workspace anew, so the URL field is searched until a visible one
    // exists.
    ASSERT_TRUE(wait_for(host, [&] {
        for (auto* edit : w->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->placeholderText() == "Enter a URL or paste cURL") url = edit;
        return url != nullptr;
    }));
    url->setFocus();
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(url, QString::fromStdString("http://" + address + "/users"));
    // Waits until the tab holds the full address. A click before that could send a request to the
    // example address.
    ASSERT_TRUE(wait_for(host, [&] { return program.state().tabs[0].url == "http://" + address + "/users"; }));
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] {
        const auto& tab = program.state().tabs[0];
        return std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) && !tab.pending_preview;
    }, 5s));
    ASSERT_TRUE(program.state().tabs[0].response);
    EXPECT_EQ(program.state().tabs[0].response->status, 200);
    EXPECT_TRUE(has_label(w, "200 OK"));

    // Back on the mock page, the tick has brought the request into the log.
    choose_mode(3);
    ASSERT_TRUE(wait_for(host, [&] { return program.state().mock_runs.mock_request_log.size() == 1; }, 5s));
    const auto entry = program.state().mock_runs.mock_request_log[0];
    EXPECT_EQ(entry.method, "GET");
    EXPECT_EQ(entry.path, "/users");
    EXPECT_EQ(entry.status, 200);
    EXPECT_EQ(entry.server_id, id);
    // The log's heading counts its entries and the row shows the status, so both labels together
    // say that the request has been drawn.
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "(1)") && has_label(w, "200"); }));
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "mock-dark.png");
    QTest::mouseClick(button_named(w, "Switch to light mode"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Switch to dark mode") != nullptr; }));
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "mock-light.png");

    // Stop: nothing listens on the port any more.
    QTest::mouseClick(button_named(w, "Stop"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Stopped") && button_named(w, "Start"); }));
    EXPECT_TRUE(program.state().mock_runs.running_mock_servers.empty());
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    // A plain connection attempt, independent of the window. This overload reports the result in
    // ec, so the refused connection that the test expects does not throw.
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_TRUE(ec) << "the stopped server still accepts connections";
}

namespace {

// Like button_named, but blanks at the start of the accessible name are ignored: "  Save File" has
// its first other character at 2 and is compared as "Save File". A name of blanks alone gives npos
// and is skipped.
QAbstractButton* button_trimmed(QWidget* window, const std::string& name) {
    for (const auto& a : accessible_tree(window)) {
        const auto first = a.name.find_first_not_of(' ');
        if (a.role == QAccessible::Button && first != std::string::npos && a.name.substr(first) == name)
            if (auto* b = qobject_cast<QAbstractButton*>(a.object)) return b;
    }
    return nullptr;
}

// Finds a visible label that has the text somewhere in it, for lines such as script output where
// more text may stand around the part of interest.
bool label_contains(QWidget* window, const QString& text) {
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(text)) return true;
    return false;
}

// Finds the address field by its placeholder and does not ask whether it is visible. The pointer
// goes stale when the bar is redrawn, so the tests call this again before they type.
QLineEdit* url_input(QWidget* window) {
    for (auto* edit : window->findChildren<QLineEdit*>())
        if (edit->placeholderText() == "Enter a URL or paste cURL") return edit;
    return nullptr;
}

// Reads the file as it is, without any conversion. A file that cannot be opened gives an empty
// string, so comparing it with non-empty content fails.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Scripts, history redaction, a 5 MB response, save to file through the
// real file dialog and the cURL import, all in the real window.
TEST_F(AppWindowTest, ScriptsLargeResponseSaveToFileAndCurlImport) {
    using T = ui::update::TabMessage;
    using KV = corvane_client::models::KeyValueEditorMessage;
    std::string big = "[";
    // Adds rows until the text has reached 5 MiB, which is 5,242,880 bytes. A comma and a line
    // break come before each row except the first, so with the closing bracket the result is valid
    // JSON.
    for (int i = 0; big.size() < 5 * 1024 * 1024; ++i)
        big += (i ? ",\n" : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"row","ok":true})";
    big += "]";
    std::string png = "\x89PNG\r\n\x1a\n";
    // Since 7 and 256 have no common factor, i * 7 % 256 runs through all 256 byte values, 8 times
    // over 2048 steps. Zero bytes and line ends are among them, so a conversion to text on the way
    // to the file would change the content.
    for (int i = 0; i < 2048; ++i) png.push_back(static_cast<char>(i * 7 % 256));
    // Captures the two bodies by reference. They are declared before the server and so live longer
    // than it does.
    corvane_test::TestServer server([&](const corvane_test::TestRequest& r) {
        if (r.target.rfind("/big", 0) == 0) {
            corvane_test::TestResponse response;
            response.headers = {{"Content-Type", "application/json"}};
            std::vector<std::string> pieces;
            // Pieces of 128 KiB: the body is a little over 5 MiB, which makes 40 full pieces and a
            // short last one. With 25 ms between them it arrives over about a second.
            for (std::size_t at = 0; at < big.size(); at += 128 * 1024) pieces.push_back(big.substr(at, 128 * 1024));
            response.raw_pieces = std::move(pieces);
            response.piece_delay = 25ms;
            return response;
        }
        if (r.target.rfind("/image", 0) == 0) return corvane_test::TestResponse::text(200, png, "image/png");
        return corvane_test::TestResponse::text(200, R"({"ok":true})", "application/json");
    });
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    // Looks the tab up on each call, so no reference is kept while the list of tabs might change.
    auto tab = [&]() -> app::RequestTab& { return program.state().tabs[0]; };
    // Three conditions: the response is there, its preview is made and no request is active any
    // more. The last one also covers work that follows the response, such as the script run after
    // it.
    auto ready = [&] {
        return std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value) && !tab().pending_preview &&
               !tab().active_request_id;
    };

    // A pre-request script sets a header, a post-response test shows its
    // result, the history row has the credentials redacted.
    QLineEdit* url = url_input(w);
    ASSERT_NE(url, nullptr);
    url->setFocus();
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(url, QString::fromStdString(server.url("/scripted?api_key=s3cr3tkey")));
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::KeyChanged{0, "Authorization"}}}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::ValueChanged{0, "Bearer tok-9876"}}}}}});
    // Replaces a whole script; the flag decides whether it is the one before the request or the
    // one after the response. An empty text removes the script.
    auto set_script = [&](const ui::toolkit::EditorContent& c, bool pre, std::string text) {
        auto edit = ui::toolkit::EditorAction::make_edit(c.revision(), ui::toolkit::EditorEdit{0, c.text().size(), text}, text.size());
        program.dispatch(ui::update::Message{ui::update::Tab{0, pre ? T{T::PreRequestScriptAction{std::move(edit)}}
                                                      : T{T::PostResponseScriptAction{std::move(edit)}}}});
    };
    set_script(tab().pre_request_script, true, "pm.request.setHeader('X-From-Script', 'set-by-script');");
    set_script(tab().post_response_script, false,
               "pm.test('status is 200', function () { pm.expect(pm.response.status).toBe(200); });");
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Scripts}}}});
    // The script output is opened before sending, because label_contains counts visible labels
    // alone.
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::ScriptsTabSelected{app::ScriptsTab::Output}}}});
    host.process_events();
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, ready, 5s));
    ASSERT_EQ(server.request_count(), 1u);
    // The header is not set in the tab, so its arrival at the server proves that the script ran
    // before the request went out.
    EXPECT_EQ(server.requests().at(0).header("X-From-Script"), "set-by-script");
    ASSERT_TRUE(wait_for(host, [&] { return label_contains(w, "[PASS] status is 200"); }));
    {
        // The history panel is closed: the row is only in the file (written
        // by the history writer in the background).
        auto db = corvane_client::persistence::open_database(db_file());
        ASSERT_TRUE(db);
        auto entries = corvane_client::persistence::list_history_entries(*db, "", "", 10);
        // Reads the list again in each round until the row written in the background appears. The
        // result replaces entries, so the row examined below comes from the last reading.
        ASSERT_TRUE(wait_for(host, [&] {
            entries = corvane_client::persistence::list_history_entries(*db, "", "", 10);
            return entries && entries->size() == 1u;
        }));
        const auto& row = entries->front();
        // One secret is in the address, the other in a header. The address is searched for the
        // first, the stored request data for both; on failure the text that was searched is
        // printed.
        EXPECT_EQ(row.url.find("s3cr3tkey"), std::string::npos) << row.url;
        ASSERT_TRUE(row.request_data);
        EXPECT_EQ(row.request_data->find("tok-9876"), std::string::npos) << *row.request_data;
        EXPECT_EQ(row.request_data->find("s3cr3tkey"), std::string::npos) << *row.request_data;
    }
    set_script(tab().pre_request_script, true, "");
    // With both scripts emptied, the requests that follow go out without them.
    set_script(tab().post_response_script, false, "");

    // A 5 MB response arriving over a second: the window keeps taking keys
    // while it streams, and the preview is loaded once it is shown.
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{server.url("/big")}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
    // Some bytes have arrived and more are still to come, which is the moment to type into the
    // window.
    ASSERT_TRUE(wait_for(host, [&] { return tab().received_bytes > 0; }, 5s));
    url = url_input(w);  // redraws may replace the URL bar's widget
    ASSERT_NE(url, nullptr);
    url->setFocus();
    QTest::keyClick(url, Qt::Key_End);
    QTest::keyClicks(url, "x");
    host.process_events();
    EXPECT_EQ(tab().url, server.url("/big") + "x");
    EXPECT_LT(tab().received_bytes, big.size());  // taken while the body still streamed
    // The key changed the tab's address while the request already under way went on with the one
    // it was started with.
    EXPECT_TRUE(std::holds_alternative<app::ResponseState::Sending>(tab().response_state.value));
    ASSERT_TRUE(wait_for(host, ready, 20s));
    // Shortening concerns the preview alone: the response keeps its full length, so copying and
    // saving still have the whole body.
    EXPECT_EQ(tab().response->body.size(), big.size());
    EXPECT_TRUE(tab().preview_shortened);
    EXPECT_FALSE(tab().response_viewer.text().empty());
    EXPECT_TRUE(wait_for(host, [&] { return has_label(w, "Preview shortened. Copy or save the full response body."); }));

    // Save to file writes the exact bytes of a binary body, through the
    // window's own file dialog.
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{server.url("/image")}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
    // An image is shown as an image: its text preview is never asked for.
    ASSERT_TRUE(wait_for(host, [&] {
        // The condition on the preview is left out here, which is why ready is not used for this
        // request.
        return std::holds_alternative<app::ResponseState::Ready>(tab().response_state.value) && !tab().active_request_id;
    }, 5s));
    QAbstractButton* save = nullptr;
    ASSERT_TRUE(wait_for(host, [&] { return (save = button_trimmed(w, "Save File")) != nullptr; }));
    QTest::mouseClick(save, Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    // The dialog may be a window of its own or a child of the main window, so both places are
    // searched. It must be visible before a file is chosen in it.
    ASSERT_TRUE(wait_for(host, [&] {
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
        if (!dialog) dialog = w->findChild<QFileDialog*>();
        return dialog != nullptr && dialog->isVisible();
    }));
    // The last part of the proposed path is compared. value(0) gives an empty string if the dialog
    // proposes nothing, so that case fails the check and does not crash.
    EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "response.png");
    const fs::path target = dir_ / "saved.png";
    corvane_test::choose_in_file_dialog(dialog, target);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, QString::fromStdString("Saved: " + target.string())); }));
    // Compares the bytes of the file with those the server sent, including zero bytes and line
    // ends.
    EXPECT_EQ(file_bytes(target), png);

    // A browser-copied cURL command fills the tab; sending it shows what the server got.
    const std::string copied = "curl '" + server.url("/import?page=2") +
                               "' -X PUT -H 'User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 "
                               "Firefox/128.0' -H 'Accept: application/json' -H 'Accept-Language: en-US,en;q=0.5' "
                               "--compressed -H 'Content-Type: application/json' -H 'Origin: null' -H 'Connection: "
                               "keep-alive' --data-raw '{\"a\":1,\"b\":\"two\"}' -u alice:wonder";
    // The command comes in through the clipboard and a real Ctrl+V, the way a user would bring it
    // in. Pasted over the selected address it fills the whole tab, and the field then shows the
    // address from the command.
    QGuiApplication::clipboard()->setText(QString::fromStdString(copied));
    url = url_input(w);  // redraws may replace the URL bar's widget
    ASSERT_NE(url, nullptr);
    url->setFocus();
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(url, Qt::Key_V, Qt::ControlModifier);
    host.process_events();
    ASSERT_EQ(tab().url, server.url("/import?page=2"));
    EXPECT_EQ(tab().method, "PUT");
    EXPECT_EQ(tab().body.text(), R"({"a":1,"b":"two"})");
    // The user and password of the -u option become the tab's Basic authentication, from which the
    // Authorization header checked further down is made.
    ASSERT_TRUE(tab().auth.get<corvane_client::models::Auth::Basic>());
    EXPECT_EQ(url->text().toStdString(), server.url("/import?page=2"));
    const auto before = server.request_count();
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    // Both conditions are needed: right after the click ready() may still hold for the previous
    // response, and the count alone says nothing about the new one having been handled.
    ASSERT_TRUE(wait_for(host, [&] { return server.request_count() == before + 1 && ready(); }, 5s));
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.target, "/import?page=2");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Accept-Language"), "en-US,en;q=0.5");
    EXPECT_EQ(seen.header("Authorization"), "Basic YWxpY2U6d29uZGVy");
    EXPECT_EQ(seen.body, R"({"a":1,"b":"two"})");

    // A command reading a data file asks first; the file is read only then
    // (here it is written after the paste and before the confirmation).
    const fs::path data = dir_ / "payload.json";
    const std::string with_file = "curl " + server.url("/upload") + " -d @" + data.string();
    QGuiApplication::clipboard()->setText(QString::fromStdString(with_file));
    url = url_input(w);  // redraws may replace the URL bar's widget
    ASSERT_NE(url, nullptr);
    url->setFocus();
    QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(url, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Read local files?"); }));
    // Until the question is answered the tab must stay as it was, so the address is still that of
    // the previous import.
    EXPECT_EQ(tab().url, server.url("/import?page=2"));
    std::ofstream(data) << R"({"from":"file"})";
    QAbstractButton* confirm = button_trimmed(w, "Read files & import");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return tab().url == server.url("/upload"); }));
    EXPECT_EQ(tab().body.text(), R"({"from":"file"})");
    // The command names no method. As in curl itself, -d makes it a POST, and this replaces the
    // PUT of the command before it.
    EXPECT_EQ(tab().method, "POST");
}

// ---- the workspace pages, end to end ------------------------------------------------------------

namespace {

// Answers the file dialog the window opens next with `path`.
bool answer_file_dialog(ui::qt::ProgramHost& host, const fs::path& path) {
    // Called after the click that opens the dialog. It waits up to the usual 3 seconds for a
    // visible file dialog among the top-level windows and returns false if none appears, so that
    // the caller can name the file concerned.
    QFileDialog* dialog = nullptr;
    const bool shown = wait_for(host, [&] {
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    });
    if (!shown) return false;
    corvane_test::choose_in_file_dialog(dialog, path);
    return true;
}

// Waits for the field to appear and returns null on a time-out. The result of the wait is ignored,
// as the pointer says the same.
QLineEdit* line_edit(ui::qt::ProgramHost& host, QWidget* w, const char* id) {
    QLineEdit* edit = nullptr;
    wait_for(host, [&] { return (edit = widget_named<QLineEdit>(w, id)) != nullptr; });
    return edit;
}

// Waits for the field, replaces its text with real keys and then processes the events, so the
// state has the new text when this returns. A missing field is reported with its name.
void type_into(ui::qt::ProgramHost& host, QWidget* w, const char* id, const std::string& text) {
    QLineEdit* edit = line_edit(host, w, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty text would press no key and leave the selected text in place, so an empty
    // text is handled by deleting the selection.
    if (text.empty()) QTest::keyClick(edit, Qt::Key_Backspace);
    else QTest::keyClicks(edit, QString::fromStdString(text));
    host.process_events();
}

// Waits until the button exists and is enabled. After a time-out the result is what the last look
// found: null, or a button that is still disabled.
QAbstractButton* wait_button(ui::qt::ProgramHost& host, QWidget* w, const std::string& name) {
    QAbstractButton* b = nullptr;
    wait_for(host, [&] { return (b = button_named(w, name)) != nullptr && b->isEnabled(); });
    return b;
}

// Looks the button up, clicks it and processes the events. If the button is missing, the failure
// names it; this helper ends, but the calling test goes on.
void click(ui::qt::ProgramHost& host, QWidget* w, const std::string& name) {
    auto* b = wait_button(host, w, name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
    host.process_events();
}

// Gives the window 250 ms to draw what has changed, also when nothing in particular can be waited
// for.
void settle_frames(ui::qt::ProgramHost& host) { wait_for(host, [] { return false; }, 250ms); }

// The page shot in the current theme and then in the other, back again.
template <class Program>
void shoot_both(ui::qt::ProgramHost& host, QWidget* w, Program& program, const std::string& name) {
    // Two toggles lead back to the theme it started with. The file name follows the theme at the
    // time of the shot: from dark, "history" gives history-dark.png, then history-light.png, and
    // the window ends up dark again.
    for (int i = 0; i < 2; ++i) {
        settle_frames(host);
        shoot(w, name + (program.state().dark_mode ? "-dark.png" : "-light.png"));
        program.dispatch(ui::update::Message{ui::update::ToggleTheme{}});
    }
    // The last toggle still has to be drawn before the caller looks up widgets again.
    settle_frames(host);
}

// Reads a whole file without conversion. A missing file gives an empty string, so the callers wait
// for the file to exist first.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// One window goes through the pages in turn, each building on what the earlier ones left: the sent
// requests fill the history, the login's cookie feeds the cookie manager. A second window on the
// same database then shows what was kept.
TEST_F(AppWindowTest, HistoryEnvironmentsSettingsCookiesAndRunnerEndToEnd) {
    using T = ui::update::TabMessage;
    corvane_test::TestServer server([](const corvane_test::TestRequest& r) {
        auto answer = corvane_test::TestResponse::text(200, R"({"ok":true,"path":")" + r.target + "\"}", "application/json");
        // The cookie has no Domain, so it belongs to this host alone, and its path "/" makes it go
        // along with the later requests.
        if (r.target == "/login") answer.with_header("Set-Cookie", "sid=first; Path=/");
        return answer;
    });
    const fs::path out = dir_ / "exports";
    fs::create_directories(out);
    {
        corvane_test::TestAppWindow window(window_context());
        auto& host = window.host();
        auto& program = window.program();
        auto& state = program.state();
        QWidget* w = host.window();
        w->resize(1280, 860);
        host.show();
        ASSERT_TRUE(wait_for(host, [&] { return state.main_window.has_value(); }));

        QLineEdit* url = nullptr;
        for (auto* edit : w->findChildren<QLineEdit*>())
            if (edit->placeholderText() == "Enter a URL or paste cURL") url = edit;
        ASSERT_NE(url, nullptr);
        auto send_url = [&](const std::string& target) {
            // Opening a panel rebuilds the row around the URL bar: find it afresh.
            if (!wait_for(host, [&] { return (url = url_input(w)) != nullptr; })) return false;
            url->setFocus();
            QTest::keyClick(url, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(url, QString::fromStdString(target));
            host.process_events();
            // Counted just before the click. The wait below needs one request more than this
            // together with a finished response, since the state left by the previous request
            // would already count as finished.
            const auto before = server.requests().size();
            QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
            const bool sent = wait_for(host, [&] {
                const auto& tab = state.tabs[state.active_tab];
                return server.requests().size() == before + 1 &&
                       std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) && !tab.pending_preview;
            }, 5s);
            if (!sent) {
                const auto& tab = state.tabs[state.active_tab];
                // Records what is known about the failed sending and takes a picture, then returns
                // false; the caller's ASSERT is what ends the test.
                ADD_FAILURE() << "send of " << target << ": " << server.requests().size() - before << " requests, state "
                              << tab.response_state.value.index() << ", pending preview " << tab.pending_preview.has_value()
                              << ", url field " << url->text().toStdString();
                shoot(w, "send-url-failed.png");
            }
            return sent;
        };

        // Three requests with the history panel open: three rows, newest first.
        click(host, w, "History");
        ASSERT_TRUE(state.show_history);
        ASSERT_TRUE(send_url(server.url("/login")));
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::MethodSelected{"POST"}}}});
        ASSERT_TRUE(send_url(server.url("/orders/42")));
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::MethodSelected{"GET"}}}});
        ASSERT_TRUE(send_url(server.url("/users/7")));
        ASSERT_TRUE(wait_for(host, [&] { return state.history_panel.rows.size() == 3; }));
        // The third request carries the cookie that the first answer set, although nothing in the
        // test put it there.
        EXPECT_EQ(server.requests()[2].header("Cookie"), std::optional<std::string>("sid=first"));
        shoot_both(host, w, program, "history");

        // Search by a word of one URL, then filter by method.
        type_into(host, w, "history-search", "orders");
        // The list is filtered after the typing, so the test waits for the number of rows: one of
        // the three addresses contains "orders".
        ASSERT_TRUE(wait_for(host, [&] { return state.history_panel.rows.size() == 1; }));
        EXPECT_EQ(state.history_panel.rows[0].method, "POST");
        type_into(host, w, "history-search", "");
        ASSERT_TRUE(wait_for(host, [&] { return state.history_panel.rows.size() == 3; }));
        // Names are compared as a whole, so this is the filter button and not the row, whose name
        // goes on with the address. The first click sets the filter and the second lifts it, which
        // brings all three rows back.
        click(host, w, "POST");
        ASSERT_TRUE(wait_for(host, [&] { return state.history_panel.rows.size() == 1; }));
        click(host, w, "POST");
        ASSERT_TRUE(wait_for(host, [&] { return state.history_panel.rows.size() == 3; }));

        // Reopen the POST into the tab.
        click(host, w, "POST " + server.url("/orders/42"));
        ASSERT_TRUE(wait_for(host, [&] { return state.tabs[state.active_tab].url == server.url("/orders/42"); }));
        EXPECT_EQ(state.tabs[state.active_tab].method, "POST");

        // Export in the three formats; the HAR passes the HAR 1.2 check.
        for (const char* file : {"history.har", "history.json", "history.csv"}) {
            // The same button serves the three exports; the chosen file name is what differs from
            // one round to the next.
            QTest::mouseClick(widget_named<QAbstractButton>(w, "history-export"), Qt::LeftButton);
            ASSERT_TRUE(answer_file_dialog(host, out / file)) << file;
            ASSERT_TRUE(wait_for(host, [&] { return fs::exists(out / file); })) << file << " toasts " << [&] {
                std::string t;
                for (const auto& n : state.notifications.items()) t += "[" + n.text + "]";
                return t;
            }();
        }
        const auto har = slurp(out / "history.har");
        EXPECT_TRUE(corvane_client::test_har12::har12_problems(har).empty());
        EXPECT_EQ(nlohmann::json::parse(har)["log"]["entries"].size(), 3u);
        EXPECT_EQ(nlohmann::json::parse(slurp(out / "history.json")).size(), 3u);
        const auto csv = slurp(out / "history.csv");
        // Takes the first line alone: the names of the columns and their order are fixed, while
        // ids and times in the rows differ from run to run.
        EXPECT_EQ(csv.substr(0, csv.find('\n')), "id,method,url,status,duration_ms,timestamp,request_data,response_data");

        // Clear it.
        QTest::mouseClick(widget_named<QAbstractButton>(w, "history-clear"), Qt::LeftButton);
        // Clearing asks for confirmation first, so the rows go after "Yes" and not with the first
        // click.
        click(host, w, "Yes");
        ASSERT_TRUE(wait_for(host, [&] { return state.history_panel.rows.empty(); }));
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "No request history yet"); }));
        // The History button is a switch: this second click closes the panel that the first one
        // opened.
        click(host, w, "History");

        // An environment with a secret variable, used in a URL.
        click(host, w, "Environments");
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "No environments yet"); }));
        type_into(host, w, "new-environment-name", "Staging");
        click(host, w, "Create");
        ASSERT_TRUE(wait_for(host, [&] { return state.environments.size() == 1 && has_label(w, "Edit environment"); }));
        // Adds an empty variable row. The fields of a row carry its index in their object names,
        // so those of this first row end in 0.
        program.dispatch(ui::update::Message{ui::update::Environment{ui::app::EnvironmentMessage{ui::app::EnvironmentMessage::Variables{
            corvane_client::models::KeyValueEditorMessage{corvane_client::models::KeyValueEditorMessage::AddRow{}}}}}});
        type_into(host, w, "env-var-key-0", "item");
        type_into(host, w, "env-var-value-0", "secret-item-9");
        QTest::mouseClick(widget_named<QAbstractButton>(w, "env-var-secret-0"), Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return widget_named<QLineEdit>(w, "env-var-value-0")->echoMode() == QLineEdit::Password; }));
        click(host, w, "Save");
        // The environment stores which variables are secret by name; saving must have put the one
        // marked variable into that list.
        ASSERT_TRUE(wait_for(host, [&] { return state.environments[0].secret_keys == std::vector<std::string>{"item"}; }));
        shoot_both(host, w, program, "environments");
        // The edited environment's fields span the editing card.
        const QLineEdit* endpoint = line_edit(host, w, "environment-endpoint");
        ASSERT_NE(endpoint, nullptr);
        // With the window 1280 wide, the field has to be wider than 426 pixels.
        EXPECT_GT(endpoint->width(), w->width() / 3);
        const auto env_file = out / "staging.env";
        click(host, w, "Export .env");
        ASSERT_TRUE(answer_file_dialog(host, env_file));
        ASSERT_TRUE(wait_for(host, [&] { return fs::exists(env_file); }));
        // The export holds the secret value in readable form, which is why the permissions are
        // checked next.
        EXPECT_EQ(slurp(env_file), "# Environment: Staging\n\nitem=secret-item-9\n");
        // Masked with all permission bits, the mode must be exactly read and write for the owner,
        // with nothing for the group and others.
        EXPECT_EQ(fs::status(env_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        click(host, w, "Back");

        auto* picker = widget_named<QComboBox>(w, "environment");
        ASSERT_NE(picker, nullptr);
        // Index 0 already selects the environment, as the wait for a selection shows. The signal
        // is sent by hand, since setting the index from code does not send it.
        picker->setCurrentIndex(0);
        Q_EMIT picker->activated(0);
        ASSERT_TRUE(wait_for(host, [&] { return state.selected_environment.has_value(); }));
        ASSERT_TRUE(send_url(server.url("/items/{{item}}")));
        // The placeholder is filled in when the request is sent: the address typed with {{item}}
        // reaches the server with the variable's value in its path.
        EXPECT_EQ(server.requests().back().target, "/items/secret-item-9");
        click(host, w, "Environment variables");
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Available variables: item"); }));
        shoot_both(host, w, program, "environment-popover");
        click(host, w, "Environment variables");

        // The cookie manager: edit the value, then delete the cookie; the
        // next requests carry the change.
        program.dispatch(ui::update::Message{ui::update::ToggleCookieManager{}});
        // The label names the domain with its number of cookies, while the button clicked next
        // carries the domain alone.
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "127.0.0.1 (1)"); }));
        click(host, w, "127.0.0.1");
        click(host, w, "Edit value");
        type_into(host, w, "cookie-value", "edited");
        click(host, w, "Save value");
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "edited"); }));
        shoot_both(host, w, program, "cookie-manager");
        program.dispatch(ui::update::Message{ui::update::ToggleCookieManager{}});
        ASSERT_TRUE(send_url(server.url("/after-edit")));
        // Read from the request that arrived, so the edit has changed the jar used for sending and
        // not just the table in the manager.
        EXPECT_EQ(server.requests().back().header("Cookie"), std::optional<std::string>("sid=edited"));
        program.dispatch(ui::update::Message{ui::update::ToggleCookieManager{}});
        click(host, w, "127.0.0.1");
        click(host, w, "Delete cookie");
        click(host, w, "Yes");
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "No cookies stored"); }));
        program.dispatch(ui::update::Message{ui::update::ToggleCookieManager{}});
        ASSERT_TRUE(send_url(server.url("/after-delete")));
        // The header is optional: no value means that none was sent, which is different from an
        // empty header.
        EXPECT_FALSE(server.requests().back().header("Cookie"));

        // A collection of five requests, one with a failing test.
        auto collection = corvane_client::persistence::insert_collection(state.db, "Smoke", std::nullopt);
        ASSERT_TRUE(collection);
        std::vector<corvane_client::persistence::CollectionRequest> requests;
        // Written straight to the database. Each request has a path of its own and the third gets
        // a test that expects 201, while the server answers 200; this is the one failure among the
        // five.
        for (int i = 0; i < 5; ++i) {
            corvane_client::persistence::NewCollectionRequest r;
            r.collection_id = collection->id;
            r.name = "step " + std::to_string(i + 1);
            r.method = "GET";
            r.url = server.url("/run/" + std::to_string(i + 1));
            if (i == 2) {
                corvane_client::protocols::RequestScripts scripts;
                scripts.js_post_response = R"(pm.test("status is 201", () => pm.expect(pm.response.status).toBe(201));)";
                r.scripts = *corvane_client::protocols::request_scripts_to_json(scripts);
            }
            // The rows as the insert returned them are kept, and the runner is started with this
            // list in the same order.
            requests.push_back(*corvane_client::persistence::insert_collection_request(state.db, r));
        }
        using RM = corvane_client::services::CollectionRunnerMessage;
        program.dispatch(ui::update::Message{ui::update::Runner{RM{RM::Start{"Smoke", requests, collection->id}}}});
        ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Total: 5  Passed: 4  Failed: 1"); }, 10s));
        // Besides the summary, each of the five requests has a result of its own: four labels
        // "Pass" and one "Fail".
        EXPECT_EQ(visible_labels(w, "Pass"), 4u);
        EXPECT_EQ(visible_labels(w, "Fail"), 1u);
        EXPECT_TRUE(has_label(w, "Collection Runner: Smoke"));
        shoot_both(host, w, program, "runner");
        click(host, w, "Close");
        ASSERT_TRUE(wait_for(host, [&] { return !state.runner.visible; }));

        // Settings: a new default time-out, saved.
        click(host, w, "Settings");
        ASSERT_TRUE(wait_for(host, [&] { return line_edit(host, w, "settings-timeout") != nullptr; }));
        type_into(host, w, "settings-timeout", "45");
        ASSERT_TRUE(wait_for(host, [&] { return state.settings_form.timeout_text == "45"; }));
        QTest::mouseClick(button_named(w, "Save settings"), Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return state.global_config.request_config.timeout.secs == 45; }));
        shoot_both(host, w, program, "settings");
        // Saving the new default also changes the tab that is already open, not just tabs opened
        // later.
        EXPECT_EQ(state.tabs[0].config.timeout.secs, 45u);
        // Path and URL fields span their card; the notes of the narrow
        // column wrap inside it instead of being cut.
        const QLineEdit* proxy_url = line_edit(host, w, "settings-proxy-url");
        ASSERT_NE(proxy_url, nullptr);
        EXPECT_GT(proxy_url->width(), w->width() / 3);
        int notes = 0;
        // The label must wrap, stay within 304 pixels and be higher than one and a half lines.
        // With a line height of 16 pixels that means more than 24, so the text really takes up a
        // second line.
        for (const QLabel* label : w->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->text().startsWith("OAuth tokens, passwords")) continue;
            ++notes;
            EXPECT_TRUE(label->wordWrap());
            EXPECT_LE(label->width(), 304);
            EXPECT_GT(label->height(), label->fontMetrics().height() * 3 / 2);
        }
        // Without this count, the checks in the loop would also pass if no such note were on the
        // page.
        EXPECT_EQ(notes, 1);
    }
    // The window again: the time-out kept.
    corvane_test::TestAppWindow again(window_context());
    // Opened after the first window has been destroyed. The same file is read again, so the
    // time-out must appear in the stored settings, in the form and in the first tab.
    again.host().show();
    ASSERT_TRUE(wait_for(again.host(), [&] { return again.program().state().main_window.has_value(); }));
    EXPECT_EQ(again.program().state().global_config.request_config.timeout.secs, 45u);
    EXPECT_EQ(again.program().state().settings_form.timeout_text, "45");
    EXPECT_EQ(again.program().state().tabs[0].config.timeout.secs, 45u);
}

// The GraphQL tab in the real window against the Node GraphQL peer:
// introspect, browse a type in the schema explorer, run a query with
// variables and see the highlighted answer, start a subscription, see its
// events arrive in order and stop it; screenshots in both themes.
TEST_F(AppWindowTest, GraphQLIntrospectsBrowsesQueriesAndSubscribes) {
    using GM = app::GraphQLMessage;
    namespace gql = corvane_client::protocols::graphql;
    namespace gtab = corvane_client::ui::app;
    // The peer runs another script here, with the packages that script needs. As the first object
    // declared it outlives the window.
    corvane_test::WsPeerOptions po;
    po.script = "graphql_peer.js";
    po.packages = {"ws", "graphql", "graphql-ws"};
    auto peer = corvane_test::WsPeer::start(po);
    ASSERT_TRUE(peer);
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    const auto& tab = program.state().graphql_tab;
    // Builds an edit that replaces the whole text of an editor, based on the revision it has at
    // that moment. The text is moved in, so the length is not taken from it afterwards.
    auto replace = [](const ui::toolkit::EditorContent& c, std::string text) {
        return ui::toolkit::EditorAction::make_edit(c.revision(), ui::toolkit::EditorEdit{0, c.text().size(), std::move(text)}, 0);
    };

    // The GraphQL tool from the workspace mode picker; the example tab.
    auto* mode = widget_named<QComboBox>(w, "workspace-mode");
    ASSERT_NE(mode, nullptr);
    // Index 2 is the GraphQL tool. The test sends the signal itself, because Qt does not do so for
    // a change made from code.
    mode->setCurrentIndex(2);
    Q_EMIT mode->activated(2);
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QLineEdit>(w, "graphql-endpoint") != nullptr; }));
    auto* endpoint = widget_named<QLineEdit>(w, "graphql-endpoint");
    EXPECT_EQ(endpoint->text().toStdString(), std::string(app::kGraphqlExampleEndpoint));
    endpoint->setFocus();
    QTest::keyClick(endpoint, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(endpoint, QString::fromStdString(peer->http_url("/graphql")));
    ASSERT_TRUE(wait_for(host, [&] { return tab.endpoint == peer->http_url("/graphql"); }));

    // Introspect: the Schema section with the query root selected; a type
    // picked in the list shows its fields, arguments and deprecations.
    QTest::mouseClick(button_named(w, "Introspect"), Qt::LeftButton);
    // If no schema arrives, the message gives the introspection error that the panel kept, or
    // nothing if there is none.
    ASSERT_TRUE(wait_for(host, [&] { return tab.schema.schema.has_value(); }, 10s)) << tab.schema.schema_error.value_or("");
    // The four fields belong to the query root, which is selected without a click; picking User
    // below changes the count to six.
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Fields (4)"); }));
    // A type's button is named by the type and its kind together, so the look-up needs both words.
    auto* user = button_named(w, "User Object");
    ASSERT_NE(user, nullptr);
    QTest::mouseClick(user, Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Fields (6)") && has_label(w, QString::fromUtf8("Deprecated · use contact")); }));
    EXPECT_EQ(tab.schema.selected_type, "User");
    EXPECT_TRUE(has_label(w, "= 10"));
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "graphql-schema-dark.png");

    // A query with variables from the Query section's editors.
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::SectionSelected{0}}}});
    // The section is chosen before its text is set: 0 shows the query and 1 the variables. Both
    // editors are later searched with widget_named, which finds just the visible one.
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::QueryEdited{replace(
        tab.query_editor, "query Who($id: ID!) {\n  user(id: $id) {\n    name\n    role\n    posts { title }\n  }\n}")}}}});
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::SectionSelected{1}}}});
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::VariablesEdited{replace(tab.variables_editor, R"({"id": "1"})")}}}});
    host.process_events();
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] {
        return std::holds_alternative<gtab::GraphQLRequestState::Succeeded>(tab.response.request_state.value);
    }, 10s));
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "200 OK"); }));
    auto* response = widget_named<QsciScintilla>(w, "graphql-response-editor");
    ASSERT_NE(response, nullptr);
    EXPECT_NE(response->text().toStdString().find("\"Ada\""), std::string::npos) << response->text().toStdString();
    EXPECT_NE(response->lexer(), nullptr) << "the answer is highlighted";
    // This is the variables editor, whose section was selected last and is still in front.
    auto* query = widget_named<QsciScintilla>(w, "graphql-variables-editor");
    ASSERT_NE(query, nullptr);
    // The query's POST (the introspection came first).
    auto seen = peer->wait_for([](const nlohmann::json& j) {
        return j.value("event", "") == "http" && j.value("body", "").find("query Who") != std::string::npos;
    });
    ASSERT_TRUE(seen);
    // The variables are looked for as they were typed, with the space after the colon.
    EXPECT_NE((*seen)["body"].get<std::string>().find("\"id\": \"1\""), std::string::npos) << (*seen)["body"];
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::SectionSelected{0}}}});
    wait_for(host, [] { return false; }, 200ms);
    ASSERT_NE(widget_named<QsciScintilla>(w, "graphql-query-editor"), nullptr);
    EXPECT_NE(widget_named<QsciScintilla>(w, "graphql-query-editor")->lexer(), nullptr);
    shoot(w, "graphql-dark.png");

    // A subscription: its events arrive in order; Unsubscribe stops it.
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::QueryEdited{replace(tab.query_editor, "subscription {\n  tick(ms: 40)\n}")}}}});
    // The button's name follows the operation in the editor: after this redraw it reads
    // "Subscribe" where a query had "Send".
    host.process_events();
    QTest::mouseClick(button_named(w, "Subscribe"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return tab.subscription.events.size() >= 4; }, 10s));
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Unsubscribe") != nullptr; }));
    const auto& events = tab.subscription.events;
    // The peer counts its ticks from 1, so the event at position i must hold i + 1. A lost or
    // swapped event shows up as a wrong number.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(events[i].summary.find("\"tick\": " + std::to_string(i + 1)), std::string::npos) << events[i].summary;
    // Just the start of the label is compared, because it goes on with a number that may change
    // between two looks.
    ASSERT_TRUE(wait_for(host, [&] {
        for (auto* label : w->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith("Subscription: Connected (")) return true;
        return false;
    }));
    QTest::mouseClick(button_named(w, "Unsubscribe"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] {
        return std::holds_alternative<gtab::GraphQLSubscriptionState::Idle>(tab.subscription.state.value) &&
               button_named(w, "Subscribe") != nullptr;
    }));
    EXPECT_TRUE(peer->wait_event("closed"));
    // Counted after the peer has reported the end. At one tick every 40 ms, the 200 ms that follow
    // would have room for about five more events.
    const auto count = events.size();
    wait_for(host, [] { return false; }, 200ms);
    EXPECT_EQ(events.size(), count) << "no event after the stop";
    EXPECT_GE(visible_labels(w, QString::fromStdString(ui::views::graphql_view::graphql_event_lines(tab).back())), 1u);

    QTest::mouseClick(button_named(w, "Switch to light mode"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Switch to dark mode") != nullptr; }));
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "graphql-light.png");
    program.dispatch(ui::update::Message{ui::update::GraphQL{GM{GM::SectionSelected{4}}}});
    wait_for(host, [] { return false; }, 200ms);
    shoot(w, "graphql-schema-light.png");
}

namespace {

// Returns the buttons of that name in tree order, for names that occur in more than one place on
// the page.
std::vector<QAbstractButton*> buttons_named(QWidget* window, const std::string& name) {
    std::vector<QAbstractButton*> out;
    for (const auto& a : accessible_tree(window))
        if (a.name == name && a.role == QAccessible::Button)
            if (auto* b = qobject_cast<QAbstractButton*>(a.object)) out.push_back(b);
    return out;
}

// Replaces the text of the line edit with this object name, as typed.
void type_into(QWidget* window, const char* id, const std::string& text) {
    // Unlike the overload with a host, this one neither waits for the field nor processes events:
    // the field must exist already, and the caller runs the event loop before it reads the state.
    auto* edit = window->findChild<QLineEdit*>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// Clicks the first visible checkbox with this text. If there is none, a failure is recorded and
// the test goes on.
void click_checkbox(QWidget* window, const QString& text) {
    for (auto* box : window->findChildren<QCheckBox*>())
        if (box->isVisible() && box->text() == text) {
            box->click();
            return;
        }
    ADD_FAILURE() << "no checkbox " << text.toStdString();
}

}  // namespace

// The views this branch colours and styles, each shot in both themes: the
// scripts and the Code panel coloured as their language, a YAML preview,
// the Cookies tab's flag badges, the headers editor, the settings' TLS
// banner, the WebSocket banners and empty log, the GraphQL schema's empty
// state and the API key field's menu.
TEST_F(AppWindowTest, HighlightedEditorsBadgesBannersAndEmptyStatesInBothThemes) {
    using T = ui::update::TabMessage;
    corvane_test::TestServer server([](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(
            200, "# The service\nname: \"orders\"  # shown in logs\nport: 8080\nenabled: true\nhosts:\n  - a.example\n",
            "application/x-yaml");
    });
    corvane_test::TestAppWindow window(window_context());
    auto& host = window.host();
    auto& program = window.program();
    const auto& state = program.state();
    QWidget* w = host.window();
    w->resize(1280, 860);
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return state.main_window.has_value(); }));
    // Wraps a message for the first tab, which is the one this test works on.
    auto tab = [&](T m) { program.dispatch(ui::update::Message{ui::update::Tab{0, std::move(m)}}); };
    auto replace = [](const ui::toolkit::EditorContent& c, std::string text) {
        return ui::toolkit::EditorAction::make_edit(c.revision(), ui::toolkit::EditorEdit{0, c.text().size(), std::move(text)}, 0);
    };
    {
        namespace ck = corvane_client::cookie;
        // The cookies are put into the jar directly, under its lock. The guard ends with this
        // block, before the window sends a request that may need the jar.
        auto guard = state.cookie_jar->lock();
        // Three cookies that differ in their flags: one with both flags, one with neither and one
        // with Secure alone, each with another SameSite value, so that the table shows the badges
        // in different combinations.
        const std::tuple<const char*, bool, bool, ck::SameSite> cookies[] = {
            {"sid", true, true, ck::SameSite::Strict}, {"theme", false, false, ck::SameSite::Lax},
            {"track", true, false, ck::SameSite::None}};
        for (const auto& [name, secure, http_only, same_site] : cookies) {
            ck::Cookie c;
            c.name = name;
            c.value = "v-" + std::string(name);
            c.domain = "127.0.0.1";
            c.path = "/";
            c.secure = secure;
            c.http_only = http_only;
            c.same_site = same_site;
            ck::cookie_jar_insert(*guard, c);
        }
    }

    // A YAML response, coloured by its content type.
    tab(T{T::UrlChanged{server.url("/config.yaml")}});
    tab(T{T::Send{}});
    ASSERT_TRUE(wait_for(host, [&] {
        return std::holds_alternative<app::ResponseState::Ready>(state.tabs[0].response_state.value) &&
               !state.tabs[0].pending_preview;
    }, 5s));

    // The pre-request script beside the Code panel's JavaScript snippet.
    tab(T{T::EditorTabSelected{app::RequestEditorTab::Scripts}});
    tab(T{T::PreRequestScriptAction{replace(state.tabs[0].pre_request_script,
                                            "/* Sign the request */\nconst key = pm.environment.get(\"key\");\n"
                                            "if (!key) { throw new Error(`missing key ${1}`); }\n"
                                            "pm.request.setHeader('X-Sig', key.length * 2); // done\n")}});
    tab(T{T::SnippetLanguageSelected{corvane_client::SnippetLanguage::JavaScript}});
    tab(T{T::ShowCode{}});
    shoot_both(host, w, program, "highlight-scripts");
    tab(T{T::SnippetLanguageSelected{corvane_client::SnippetLanguage::Curl}});
    shoot_both(host, w, program, "highlight-curl-snippet");
    tab(T{T::ClosePanel{}});

    tab(T{T::EditorTabSelected{app::RequestEditorTab::Cookies}});
    // The domain is selected first, since its cookies are listed below it; the label waited for
    // next stands in one of those rows.
    tab(T{T::Cookies{ui::app::CookieManagerMessage{ui::app::CookieManagerMessage::SelectDomain{"127.0.0.1"}}}});
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "St"); }));
    shoot_both(host, w, program, "highlight-cookies");

    tab(T{T::EditorTabSelected{app::RequestEditorTab::Headers}});
    tab(T{T::HeadersEdited{{corvane_client::models::KeyValueEditorMessage::KeyChanged{0, "Authorization"}}}});
    tab(T{T::HeadersEdited{{corvane_client::models::KeyValueEditorMessage::ToggleSecret{0}}}});
    tab(T{T::HeadersEdited{{corvane_client::models::KeyValueEditorMessage::AddRow{}}}});
    // The Auth tab's bearer token takes the place of the Authorization row.
    tab(T{T::AuthTypeSelected{corvane_client::AuthKind::Bearer}});
    tab(T{T::AuthEdited{app::AuthEdit{app::AuthEdit::Token{"tok-1"}}}});
    // Row 0 and the Auth tab now both name Authorization, and the notice says which of the two is
    // sent. It is waited for, so that the picture shows it.
    ASSERT_TRUE(wait_for(host, [&] {
        return has_label(w, "The Auth tab sends Authorization, in place of the header row of that name.");
    }));
    shoot_both(host, w, program, "highlight-headers");

    click(host, w, "Settings");
    ASSERT_TRUE(wait_for(host, [&] { return line_edit(host, w, "settings-timeout") != nullptr; }));
    program.dispatch(ui::update::Message{ui::update::Settings{ui::app::SettingsMessage{ui::app::SettingsMessage::VerifyTlsToggled{false}}}});
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QWidget>(w, "tls-warning") != nullptr; }));
    shoot_both(host, w, program, "highlight-settings-tls");
    program.dispatch(ui::update::Message{ui::update::ShowPage{app::Page::Workspace}});

    namespace wsp = corvane_client::ui::app;
    program.dispatch(ui::update::Message{ui::update::SetMode{corvane_client::WorkspaceMode::WebSocket}});
    // Nothing connects here, so no server is needed at this address. The ws scheme alone brings up
    // the warning about plain text.
    program.dispatch(ui::update::Message{ui::update::WebSocket{wsp::WebSocketMessage{wsp::WebSocketMessage::UrlChanged{"ws://127.0.0.1:9/x"}}}});
    program.dispatch(ui::update::Message{ui::update::WebSocket{wsp::WebSocketMessage{wsp::WebSocketMessage::ToggleOptions{}}}});
    program.dispatch(ui::update::Message{ui::update::WebSocket{wsp::WebSocketMessage{wsp::WebSocketMessage::ToggleTls{}}}});
    program.dispatch(ui::update::Message{ui::update::WebSocket{wsp::WebSocketMessage{wsp::WebSocketMessage::ToggleSkipVerify{}}}});
    // The three parts must be visible together, as the one picture is meant to show them all.
    ASSERT_TRUE(wait_for(host, [&] {
        return widget_named<QWidget>(w, "ws-plaintext-warning") && widget_named<QWidget>(w, "ws-tls-warning") &&
               widget_named<QWidget>(w, "ws-log-empty");
    }));
    shoot_both(host, w, program, "highlight-websocket");

    program.dispatch(ui::update::Message{ui::update::SetMode{corvane_client::WorkspaceMode::GraphQL}});
    program.dispatch(ui::update::Message{ui::update::GraphQL{app::GraphQLMessage{app::GraphQLMessage::SectionSelected{app::kGraphQLSchemaSection}}}});
    // No schema has been loaded in this window, so the schema section shows its empty state.
    ASSERT_TRUE(wait_for(host, [&] { return widget_named<QWidget>(w, "graphql-schema-empty") != nullptr; }));
    shoot_both(host, w, program, "highlight-graphql-empty");
}

// Uses the assistant from an empty start to a cancelled answer, against a server that plays the
// provider. Along the way it checks where the provider's key and the tab's secret header end up.
TEST_F(AppWindowTest, AssistantChatsAboutTheTabRunsQuickActionsAndAcceptsDraftsAndMockData) {
    namespace m = corvane_client::ai::msg;
    using T = ui::update::TabMessage;
    using KV = corvane_client::models::KeyValueEditorMessage;
    // Two texts that occur nowhere else, so a search can tell where they went. The key has to
    // reach the provider and the credential store but not the database file; the header's value
    // must not reach the provider.
    const std::string api_key = "sk-window-key-31337";
    const std::string tab_secret = "tab-secret-header-8c1d";
    corvane_test::TestServer api([&](const corvane_test::TestRequest&) {
        return corvane_test::TestResponse::text(500, R"({"error":"validation failed","field":"email"})",
                                                 "application/json");
    });
    corvane_test::FakeChatProvider provider;
    // Chooses the answer from the request itself: without streaming it is the connection test or
    // the mock data, with streaming the wording of the last question decides. The first matching
    // branch wins.
    provider.answer_with([](const nlohmann::json& body) {
        const std::string question = corvane_test::last_user_text(body);
        corvane_test::FakeChatAnswer a;
        if (!body.value("stream", false)) {
            // The 3 comes from the number of records typed into the form further down. Another
            // number there would not match, and the answer would have no pieces set.
            if (question.rfind("Generate 3 mock data records", 0) == 0)
                a.pieces = {R"([{"id":1,"email":"a@x.test"},{"id":2,"email":"b@x.test"},{"id":3,"email":"c@x.test"}])"};
            return a;
        }
        if (question.find("slow") != std::string::npos) {
            a.pieces = {"Working on it"};
            // Sends the beginning and then holds the answer open for 10 seconds, which leaves time
            // to press Stop while it is running.
            a.hold = 10s;
        } else if (question.find("create an item") != std::string::npos) {
            a.pieces = {"Try this:\n```http\nPOST https://api.example.test/items\nContent-Type: application/json\n\n"
                        "{\"name\": \"pen\"}\n```"};
        } else {
            a.pieces = {"The server answered 500 ", "because the email field ", "failed validation."};
            a.piece_delay = 30ms;
        }
        return a;
    });
    // The store is kept in a variable here, not made inside window_context, because the test looks
    // into its entries later.
    auto store = std::make_shared<corvane_test::InMemorySecretStore>();
    auto context = corvane_client::ui::app::default_shell_context({});
    context.secrets = store;
    corvane_test::TestAppWindow window(context);
    auto& host = window.host();
    auto& program = window.program();
    QWidget* w = host.window();
    host.show();
    ASSERT_TRUE(wait_for(host, [&] { return program.state().main_window.has_value(); }));
    const auto& ai = program.state().ai;

    // A tab with a secret header and a failed response.
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::UrlChanged{api.url("/users")}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::KeyChanged{0, "X-Api-Key"}}}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::HeadersEdited{KV{KV::ValueChanged{0, tab_secret}}}}}});
    program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::Send{}}}});
    ASSERT_TRUE(wait_for(host, [&] {
        const auto& tab = program.state().tabs[0];
        return std::holds_alternative<app::ResponseState::Ready>(tab.response_state.value) && !tab.pending_preview;
    }, 5s));

    // The assistant without a provider, then the provider form.
    QTest::mouseClick(button_named(w, "AI"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Connect an AI provider"); }));
    QTest::mouseClick(button_named(w, "Configure provider"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Add New Provider"); }));
    // The kind is set by a message and the form is drawn again before the typing starts, so the
    // fields filled next belong to the chosen kind.
    program.dispatch(ui::update::Message{ui::update::Ai{m::ProviderKindSelected{corvane_client::persistence::AiProviderKind::Custom}}});
    host.process_events();
    type_into(w, "ai-provider-name", "Local assistant");
    type_into(w, "ai-provider-base-url", provider.base_url());
    type_into(w, "ai-provider-model", "test-model");
    type_into(w, "ai-provider-api-key", api_key);
    host.process_events();
    // Before saving, the key is held in the form alone; the label tells the user that it still has
    // to be stored.
    EXPECT_EQ(ai.form_api_key, api_key);
    EXPECT_TRUE(has_label(w, "Key entered. Save the provider to store it in the system keychain."));
    QTest::mouseClick(button_named(w, "Test connection"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "The selected model accepted the test request"); }, 5s));
    wait_for(host, [] { return false; }, 150ms);
    shoot(w, "ai-settings-dark.png");
    QTest::mouseClick(button_named(w, "Add Provider"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return ai.providers.size() == 1 && !ai.ai_settings_open; }));
    // The key must be among the values of the credential store, under whatever name the window
    // chose for it.
    bool stored = false;
    for (const auto& [where, value] : store->entries()) stored = stored || value == api_key;
    EXPECT_TRUE(stored);
    // The write-ahead log is searched too, because SQLite may have put recent changes there and
    // not yet moved them into the main file.
    for (const auto& file : {db_file(), fs::path(db_file().string() + "-wal")}) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find(api_key), std::string::npos) << file;
    }

    // A question about the active tab's response, streamed into the chat.
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Start a conversation"); }));
    click_checkbox(w, "Attach HTTP context");
    // Events are processed after each box, so that the next one is drawn and visible before it is
    // searched for.
    host.process_events();
    click_checkbox(w, "Headers");
    host.process_events();
    click_checkbox(w, "Text bodies");
    host.process_events();
    ASSERT_TRUE(ai.ai_context.has_value());
    EXPECT_TRUE(has_label(w, "The captured data is sent with your message"));
    // The composer with the focus, once a redraw no longer replaces it (a
    // page switch draws a new one; the old one goes a turn later).
    auto focused_composer = [&]() -> QWidget* {
        // Tries up to 50 times. A round processes events, finds the composer, gives it the focus
        // and processes events again; it is returned if it is still there and visible after that.
        // Null means that no composer lasted through a round.
        for (int i = 0; i < 50; ++i) {
            host.process_events();
            // The QPointer notices when the redraw between the two checks deletes the widget that
            // was just found.
            QPointer<QWidget> found = w->findChild<QWidget*>("ai-chat-composer");
            if (!found) continue;
            found->setFocus();
            host.process_events();
            if (found && found->isVisible()) return found.data();
        }
        return nullptr;
    };
    auto* composer = w->findChild<QWidget*>("ai-chat-composer");
    ASSERT_NE(composer, nullptr);
    composer->setFocus();
    QTest::keyClicks(composer, "Why did this request fail?");
    host.process_events();
    ASSERT_EQ(ai.composer, "Why did this request fail?");
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    const std::string answer = "The server answered 500 because the email field failed validation.";
    // The empty check stands before back(), which must not be called on an empty conversation. The
    // expected text is the three pieces joined, compared after the streaming has ended.
    ASSERT_TRUE(wait_for(host, [&] { return !ai.streaming && !ai.conversation.empty() && ai.conversation.back().content == answer; }, 5s));
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, QString::fromStdString(answer)); }));
    ASSERT_EQ(provider.chat_bodies().size(), 2u);  // the connection test and the question
    // Looks at all requests so far, the connection test included: the tab's secret must be in
    // neither body nor headers, while the provider's key must come with each of them.
    for (const auto& r : provider.requests()) {
        EXPECT_EQ(r.body.find(tab_secret), std::string::npos);
        for (const auto& [header, value] : r.headers) EXPECT_EQ(value.find(tab_secret), std::string::npos);
        EXPECT_EQ(r.header("Authorization"), "Bearer " + api_key);
    }
    const std::string sent = provider.requests().back().body;
    EXPECT_NE(sent.find("validation failed"), std::string::npos);  // the response body went along
    // The header stays in the context by name, with its value replaced, so the assistant still
    // learns that it was sent.
    EXPECT_NE(sent.find("X-Api-Key: __redacted__"), std::string::npos);
    wait_for(host, [] { return false; }, 150ms);
    shoot(w, "ai-chat-dark.png");
    QTest::mouseClick(button_named(w, "Switch to light mode"), Qt::LeftButton);
    wait_for(host, [] { return false; }, 150ms);
    shoot(w, "ai-chat-light.png");
    // Two buttons are called "Settings", one of them in the toolbar. The last in tree order is the
    // assistant's own, as the list of saved providers appearing next confirms.
    QTest::mouseClick(buttons_named(w, "Settings").back(), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Saved providers"); }));
    wait_for(host, [] { return false; }, 150ms);
    shoot(w, "ai-settings-light.png");
    ASSERT_NE(button_named(w, "Done"), nullptr) << button_names(w);
    QTest::mouseClick(button_named(w, "Done"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return !ai.ai_settings_open; }));

    // Each quick action; the first one leads to a request accepted into a new tab.
    host.process_events();
    ASSERT_NE(button_named(w, "Generate Request"), nullptr) << button_names(w);
    QTest::mouseClick(button_named(w, "Generate Request"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return ai.composer == "Generate an HTTP request for "; }));
    // The settings page replaced the chat: its composer is new.
    composer = focused_composer();
    ASSERT_NE(composer, nullptr);
    // The prepared text ends with a space and the typing goes on from there, so the caret has to
    // be at the very end first.
    QTest::keyClick(composer, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(composer, "create an item");
    host.process_events();
    ASSERT_EQ(ai.composer, "Generate an HTTP request for create an item");
    // Ctrl+Return sends the message from the keyboard. The answer contains a request in a fenced
    // block, which brings up the "Open request" button.
    QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Open request") != nullptr; }, 5s));
    EXPECT_EQ(program.state().tabs.size(), 1u);  // only offered
    QTest::mouseClick(button_named(w, "Open request"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return program.state().tabs.size() == 2; }));
    EXPECT_EQ(program.state().mode, corvane_client::WorkspaceMode::Http);
    EXPECT_EQ(program.state().active_tab, 1u);
    EXPECT_EQ(program.state().tabs[1].method, "POST");
    EXPECT_EQ(program.state().tabs[1].url, "https://api.example.test/items");
    EXPECT_EQ(program.state().tabs[1].body.text(), "{\"name\": \"pen\"}");
    // Opening the draft fills in the tab and sends nothing, so there is no response yet.
    EXPECT_FALSE(program.state().tabs[1].response);
    program.dispatch(ui::update::Message{ui::update::SelectTab{0}});
    host.process_events();  // the AI button's message follows the mode as last drawn
    QTest::mouseClick(button_named(w, "AI"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] {
        return program.state().mode == corvane_client::WorkspaceMode::Ai && button_named(w, "Explain Response") != nullptr;
    }));
    host.process_events();

    // The button of each action with the text it must put into the composer. Two are complete
    // questions; the one for the script ends with a space, for the user to go on typing.
    const std::pair<const char*, std::string> prefills[] = {
        {"Explain Response", "Explain the latest HTTP response and suggest next steps."},
        {"Generate Script", "Generate a pre-request JavaScript script that "},
        {"Debug Error", "Help me debug the latest HTTP response. What should I check first?"},
    };
    for (const auto& [action, prompt] : prefills) {
        QTest::mouseClick(button_named(w, action), Qt::LeftButton);
        ASSERT_TRUE(wait_for(host, [&] { return ai.composer == prompt; })) << action;
        // The assistant's page is drawn anew, with a new composer.
        composer = focused_composer();
        // A picture is taken before the ASSERT ends the test, to show which page was in front.
        if (!composer) shoot(w, "ai-quick-action-failed.png");
        ASSERT_NE(composer, nullptr) << action << "; " << w->findChildren<QWidget*>("ai-chat-composer").size()
                                     << " composers";
        // Empties the composer after each action, so the next one starts from nothing and its text
        // cannot be mixed with the last.
        QTest::keyClick(composer, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(composer, Qt::Key_Delete);
        ASSERT_TRUE(wait_for(host, [&] { return ai.composer.empty(); })) << action;
    }
    EXPECT_TRUE(ai.context.attach_context);

    // Mock data, accepted into an endpoint of a mock server.
    auto servers = corvane_client::persistence::insert_mock_server(program.state().db, "Users API", 0);
    ASSERT_TRUE(servers.ok());
    // The server was inserted behind the window's back, so the page's rows are set by hand; the
    // form for adding an endpoint needs a server to offer.
    program.state().mock_servers.rows = app::mock_server_rows(*servers);
    QTest::mouseClick(button_named(w, "Generate Mock Data"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Generated data will appear here."); }));
    type_into(w, "ai-mock-description", "users with id and email");
    type_into(w, "ai-mock-records", "3");
    host.process_events();
    QTest::mouseClick(button_named(w, "Generate"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return !ai.mock_output.empty(); }, 5s));
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Add as endpoint") != nullptr; }));
    // Generating writes nothing: the server still has no endpoints until the data is accepted.
    EXPECT_TRUE(corvane_client::persistence::list_mock_endpoints(program.state().db, servers->front().id)->empty());
    type_into(w, "ai-mock-target-path", "/users");
    QTest::mouseClick(button_named(w, "Add as endpoint"), Qt::LeftButton);
    host.process_events();
    // Read back from the database, so the endpoint was stored and not just added to the page. Its
    // body must be the generated text without a change.
    auto endpoints = corvane_client::persistence::list_mock_endpoints(program.state().db, servers->front().id);
    ASSERT_TRUE(endpoints.ok());
    ASSERT_EQ(endpoints->size(), 1u);
    EXPECT_EQ(endpoints->at(0).path, "/users");
    EXPECT_EQ(endpoints->at(0).body, ai.mock_output);
    wait_for(host, [] { return false; }, 150ms);
    shoot(w, "ai-mock-data-light.png");

    // A running answer cancelled.
    QTest::mouseClick(button_named(w, "Chat"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return !ai.mock_data_page; }));
    composer = focused_composer();
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer, "a slow question");
    host.process_events();
    QTest::mouseClick(button_named(w, "Send"), Qt::LeftButton);
    // Waits for the first piece to arrive, so that the Stop below interrupts an answer that has
    // begun and there is a text to keep.
    ASSERT_TRUE(wait_for(host, [&] { return ai.conversation.back().content == "Working on it"; }, 5s));
    ASSERT_TRUE(wait_for(host, [&] { return button_named(w, "Stop") != nullptr; }));
    QTest::mouseClick(button_named(w, "Stop"), Qt::LeftButton);
    ASSERT_TRUE(wait_for(host, [&] { return !ai.streaming; }));
    EXPECT_TRUE(ai.conversation.back().interrupted);
    ASSERT_TRUE(wait_for(host, [&] { return has_label(w, "Interrupted") && button_named(w, "Send") != nullptr; }));
    // Gives a late piece 300 ms to come in. The text must stay as it was at the stop, and the
    // answer is marked as interrupted, not removed.
    wait_for(host, [] { return false; }, 300ms);
    EXPECT_EQ(ai.conversation.back().content, "Working on it");
}

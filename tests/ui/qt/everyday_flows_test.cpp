// The window as a person uses it every day, through the accessibility
// interfaces (accessibility_driver.hpp): what a history entry does to the
// saved request it is opened over and what opening and saving it again keeps
// of its scripts, errors that can be read whole, the code
// snippet of an authenticated request, pick lists, the collection tree's
// selection, focus marks, the response headers table and the tab strip.
// Screenshots go to build/screenshots/a11y-*.png, in both themes and at
// the window's smallest size where a view changed.
#include <set>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include "accessible_window.hpp"
#include "common/text.hpp"
#include "persistence/database.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/global_config_store.hpp"
#include "support/test_server.hpp"
#include "support/ws_peer.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"

namespace persistence = corvane_client::persistence;
namespace models = corvane_client::models;
namespace text = corvane_client::text;
using corvane_test::a11y::Control;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUrl = "Enter a URL or paste cURL";
constexpr auto kNetwork = 20s;

const std::string kLongCookie = "session=" + std::string(180, 'q') + "; Path=/; HttpOnly";

QRect global_rect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

class EverydayFlows : public corvane_test::AccessibleWindow {
protected:
    EverydayFlows()
        : server_([](const corvane_test::TestRequest& r) {
              auto answer = corvane_test::TestResponse::text(200, R"({"ok":true})", "application/json");
              if (r.target == "/cookie") answer.with_header("Set-Cookie", kLongCookie);
              return answer;
          }) {}

    bool send(const std::string& target) {
        const auto before = server_.requests().size();
        return ui_.set_text(ui_.input(kUrl), server_.url(target)) && ui_.press(ui_.button("Send")) &&
               ui_.wait_until([&] {
                   return server_.requests().size() == before + 1 &&
                          ui_.find("Response body", {QAccessible::EditableText}).has_value();
               });
    }

    // The widget of a control found on the accessible tree.
    static QWidget* widget_of(const Control& c) { return qobject_cast<QWidget*>(c.object()); }

    // The visible label showing `text` (its whole text as its name).
    QLabel* label_showing(std::string_view text) {
        for (auto* label : window()->findChildren<QLabel*>())
            if (label->isVisible() && (label->accessibleName().toStdString() == text || label->text().toStdString() == text))
                return label;
        return nullptr;
    }

    // Switches the theme to `dark` through the toolbar.
    void theme(bool dark) {
        if (state().dark_mode != dark) EXPECT_TRUE(ui_.press(ui_.button(dark ? "Switch to dark mode" : "Switch to light mode")));
    }

    // Both themes at full size and at 660 x 520, `check` and a screenshot
    // "<name>-<size>-<theme>" each time; the window is left dark at full size.
    template <class Check>
    void in_every_look(const std::string& name, Check check) {
        for (bool dark : {true, false}) {
            theme(dark);
            for (QSize size : {QSize(1280, 860), QSize(660, 520)}) {
                window()->resize(size);
                ui_.wait_until([&] { return window()->size() == size; });
                ui_.settle();
                check(dark, size);
                shoot(name + (size.width() == 660 ? "-660x520-" : "-") + (dark ? "dark" : "light"));
            }
        }
        theme(true);
        window()->resize(1280, 860);
        ui_.settle();
    }

    // Opens `pick_list` with its press action and checks the open list: every
    // option shows (no row behind a scroll bar), the list lies inside the
    // window, and it is not over the control. Closed again with Escape.
    void expect_whole_open_list(const Control& pick_list, const std::string& what) {
        ASSERT_TRUE(ui_.press(pick_list)) << what;
        auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        ASSERT_NE(view, nullptr) << what << ": no open list";
        ASSERT_TRUE(ui_.wait_until([&] { return view->window()->isVisible(); })) << what;
        const QRect frame = global_rect(window());
        const QRect popup = global_rect(view->window());
        EXPECT_TRUE(frame.contains(popup)) << what << ": the list " << popup.y() << ".." << popup.bottom()
                                           << " leaves the window " << frame.y() << ".." << frame.bottom();
        const QRect control = global_rect(widget_of(pick_list));
        EXPECT_FALSE(popup.intersects(control)) << what << ": the list covers its control";
        const int rows = view->model()->rowCount();
        for (int i = 0; i < rows; ++i) {
            const QRect row = view->visualRect(view->model()->index(i, 0));
            EXPECT_TRUE(view->viewport()->rect().contains(row))
                << what << ": option " << i << " of " << rows << " is not in view";
        }
        // The window with the open list where it shows.
        QImage picture = window()->grab().toImage();
        {
            QPainter paint(&picture);
            const qreal scale = picture.devicePixelRatio();
            paint.drawImage(QPointF((popup.topLeft() - frame.topLeft()) * scale) / scale, view->window()->grab().toImage());
        }
        std::filesystem::create_directories(std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots");
        picture.save(QString::fromStdString(
            (std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots" / ("a11y-pick-list-" + what + ".png")).string()));
        ui_.key(Qt::Key_Escape);
    }

    corvane_test::TestServer server_;
};

// Whether the right-hand `band` pixels of `image`, inside its border, hold
// a mark (pixels far from the background): the chevron of a pick list.
bool has_mark_at_right(const QImage& image, int band) {
    const QColor bg = image.pixelColor(image.width() - band, image.height() / 2);
    int marked = 0;
    for (int x = std::max(0, image.width() - band); x < image.width() - 3; ++x)
        for (int y = 3; y < image.height() - 3; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 120)
                ++marked;
        }
    return marked >= 4;
}

}  // namespace

// A saved request is opened, an entry of History pressed over it, and the
// tab saved with Ctrl+S: a new saved request is written, and the one the
// tab came from keeps its URL (nothing the user did not save replaces it).
// Opened again it shows its empty scripts as empty, and saved again it
// keeps them as they were.
TEST_F(EverydayFlows, HistoryEntryOpenedOverASavedRequestNeverReplacesIt) {
    open();
    ASSERT_TRUE(send("/past?api_key=K-77"));
    ASSERT_TRUE(send("/kept?page=1"));
    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    ASSERT_TRUE(ui_.set_text(ui_.input("New collection..."), "Shop"));
    ASSERT_TRUE(ui_.press(ui_.button("New")));
    ASSERT_TRUE(ui_.press(ui_.button("Shop")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Saves to Shop"); })) << ui_.tree();
    ASSERT_TRUE(ui_.press(ui_.button("Save request")));
    const auto collection = state().collections_view.collections.at(0).id;
    auto rows = [&] {
        auto listed = persistence::list_collection_requests(state().db, collection);
        return listed ? *listed : std::vector<corvane_client::models::CollectionRequest>{};
    };
    ASSERT_TRUE(ui_.wait_until([&] { return rows().size() == 1; }));
    const auto saved = rows().front();
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Save updates " + saved.name); })) << ui_.tree();

    ASSERT_TRUE(ui_.press(ui_.button("History")));
    const std::string past = "GET " + server_.url("/past?api_key=__redacted__");
    ASSERT_TRUE(ui_.press(ui_.button(past)));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.text(ui_.input(kUrl)) == server_.url("/past?api_key=__redacted__"); }));
    // Beside Save: it no longer updates the saved request.
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("Saves to Shop"); })) << ui_.tree();
    shoot("history-over-saved");
    ASSERT_TRUE(ui_.focus(ui_.input(kUrl)));
    ui_.key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(ui_.wait_until([&] { return rows().size() == 2; })) << ui_.tree();
    for (const auto& row : rows())
        if (row.id == saved.id) EXPECT_EQ(row.url, saved.url) << "the saved request was replaced";

    // It still runs as saved.
    ASSERT_TRUE(ui_.press(ui_.button("GET " + saved.name)));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.text(ui_.input(kUrl)) == saved.url; }));

    // Saved without scripts, it opens with empty script editors, and a Save
    // without an edit writes back the scripts as they were stored.
    ASSERT_TRUE(ui_.press(ui_.get("Scripts", {QAccessible::PageTab}))) << ui_.tree();
    QsciScintilla* script = nullptr;
    ASSERT_TRUE(ui_.wait_until([&] {
        script = window()->findChild<QsciScintilla*>("pre-request-script");
        return script && script->isVisible();
    })) << ui_.tree();
    EXPECT_EQ(script->text().toStdString(), "");
    // Every save gives the row a new revision in its settings.
    auto stored = [&] {
        for (const auto& row : rows())
            if (row.id == saved.id) return row;
        return corvane_client::models::CollectionRequest{};
    };
    const auto before = stored().config_json;
    ASSERT_TRUE(ui_.focus(ui_.input(kUrl)));
    ui_.key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(ui_.wait_until([&] { return stored().config_json != before; })) << ui_.tree();
    EXPECT_EQ(stored().scripts, saved.scripts);
}

// A refused connection reads as a failure of the connection, in full
// (wrapped within the panel), in the request tab and the GraphQL view; a
// GraphQL answer with errors shows its body and its errors with their
// place in the query.
TEST_F(EverydayFlows, ErrorsReadInFull) {
    std::string refused;
    {
        corvane_test::TestServer gone([](const corvane_test::TestRequest&) { return corvane_test::TestResponse::text(200, ""); });
        refused = gone.url("/nothing-listens-here");
    }
    open();
    ASSERT_TRUE(ui_.set_text(ui_.input(kUrl), refused));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Request Failed"); }, kNetwork)) << ui_.tree();
    QLabel* error = window()->findChild<QLabel*>("response-error");
    ASSERT_NE(error, nullptr);
    const std::string text = error->accessibleName().isEmpty() ? error->text().toStdString() : error->accessibleName().toStdString();
    EXPECT_TRUE(text.starts_with("Error: HTTP transport error: ")) << text;
    EXPECT_EQ(text.find("Validation error"), std::string::npos) << text;
    in_every_look("request-failed", [&](bool, QSize size) {
        QLabel* shown = window()->findChild<QLabel*>("response-error");
        ASSERT_NE(shown, nullptr);
        const QRect r = global_rect(shown);
        EXPECT_LE(r.right(), global_rect(window()).right()) << "cut at " << size.width();
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())) << "a line of the error is hidden";
    });

    corvane_test::WsPeerOptions options;
    options.script = "graphql_peer.js";
    options.packages = {"ws", "graphql", "graphql-ws"};
    auto peer = corvane_test::WsPeer::start(options);
    ASSERT_TRUE(peer);
    std::optional<Control> mode;
    ASSERT_TRUE(ui_.wait_until([&] { return (mode = ui_.find("HTTP", {QAccessible::ComboBox})).has_value(); }));
    ASSERT_TRUE(ui_.choose(*mode, "GraphQL"));
    ASSERT_TRUE(ui_.set_text(ui_.input("GraphQL endpoint URL"), peer->http_url("/graphql")));
    ASSERT_TRUE(ui_.set_text(ui_.editor("Query"), "{\n  nope\n}"));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Error: GraphQL returned 1 error(s)"); }, kNetwork)) << ui_.tree();
    const auto body = ui_.editor("Response body");
    ASSERT_TRUE(body) << "the answer's body is shown with the error";
    EXPECT_NE(ui_.text(body).find("Cannot query field"), std::string::npos) << ui_.text(body);
    // The response's Headers tab (the request's sections have one too).
    const auto headers_tabs = ui_.find_all("Headers", {QAccessible::PageTab});
    ASSERT_GE(headers_tabs.size(), 2u) << ui_.tree();
    ASSERT_TRUE(ui_.press(headers_tabs.back()));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("  at line 2 col 3"); })) << ui_.tree();
    EXPECT_TRUE(ui_.shows("Errors (1):"));
    bool header_listed = false;
    for (const auto& n : ui_.nodes()) header_listed = header_listed || text::iequals_ascii(n.control.name.substr(0, 14), "content-type: ");
    EXPECT_TRUE(header_listed) << ui_.tree();
    in_every_look("graphql-errors", [&](bool, QSize) { EXPECT_TRUE(ui_.shows("Errors (1):")); });

    ASSERT_TRUE(ui_.set_text(ui_.input("GraphQL endpoint URL"), refused));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] {
        auto* shown = window()->findChild<QLabel*>("graphql-response-error");
        return shown && shown->isVisible() && (shown->accessibleName() + shown->text()).contains("HTTP transport error");
    }, kNetwork)) << ui_.tree();
    QLabel* gql_error = window()->findChild<QLabel*>("graphql-response-error");
    EXPECT_FALSE((gql_error->accessibleName() + gql_error->text()).contains("Validation error"));
    in_every_look("graphql-refused", [&](bool, QSize size) {
        const QRect r = global_rect(window()->findChild<QLabel*>("graphql-response-error"));
        EXPECT_LE(r.right(), global_rect(window()).right()) << "cut at " << size.width();
    });
}

// Settings that mark their proxy password as stored, with no entry in the
// credential store for it: Send shows on the tab why nothing went out.
TEST_F(EverydayFlows, ALostGlobalProxyPasswordIsShownOnTheTab) {
    {
        auto opened = persistence::open_app_database_at(database());
        ASSERT_TRUE(opened.path);
        models::GlobalConfig config;
        config.request_config.proxy = models::ProxyConfig{server_.url(""), models::ProxyAuth{"pu", "__redacted__"}};
        ASSERT_TRUE(persistence::save_global_config(config, opened.db));
    }
    open();
    ASSERT_TRUE(ui_.set_text(ui_.input(kUrl), server_.url("/through-the-proxy")));
    ASSERT_TRUE(ui_.press(ui_.button("Send")));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Request Failed"); })) << ui_.tree();
    QLabel* error = window()->findChild<QLabel*>("response-error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->accessibleName().isEmpty() ? error->text().toStdString() : error->accessibleName().toStdString(),
              "The global proxy password is missing from the credential store: enter it again in the settings");
    EXPECT_TRUE(server_.requests().empty());
    in_every_look("global-proxy-password-lost", [&](bool, QSize) { EXPECT_TRUE(ui_.shows("Request Failed")); });
}

// The Code panel of a request with Bearer auth and a header of its own:
// every dialect carries both.
TEST_F(EverydayFlows, CodeSnippetCarriesTheAuth) {
    open();
    ASSERT_TRUE(ui_.set_text(ui_.input(kUrl), server_.url("/items")));
    ASSERT_TRUE(ui_.press(ui_.tab("Headers")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Key"), "X-Demo"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Value"), "on"));
    ASSERT_TRUE(ui_.press(ui_.tab("Auth")));
    ASSERT_TRUE(ui_.choose(ui_.pick_list("No Auth"), "Bearer Token"));
    ASSERT_TRUE(ui_.set_text(ui_.input("Bearer Token"), "tok-typed"));
    ASSERT_TRUE(ui_.press(ui_.button("Code")));
    for (const char* language : {"cURL", "Python", "JavaScript", "Rust"}) {
        std::optional<Control> picker;
        for (const char* shown : {"cURL", "Python", "JavaScript", "Rust"})
            if (!picker) picker = ui_.find(shown, {QAccessible::ComboBox});
        ASSERT_TRUE(picker) << ui_.tree();
        if (picker->name != language) ASSERT_TRUE(ui_.choose(*picker, language));
        const auto snippet = ui_.editor("Code snippet");
        ASSERT_TRUE(ui_.wait_until([&] { return ui_.text(snippet).find("Bearer tok-typed") != std::string::npos; }))
            << language << ":\n" << ui_.text(snippet);
        EXPECT_NE(ui_.text(snippet).find("Authorization"), std::string::npos) << language;
        EXPECT_NE(ui_.text(snippet).find("X-Demo"), std::string::npos) << language;
    }
    shoot("snippet-auth");
}

// Pick lists open with every option in view, inside the window (upwards
// at its bottom edge), and wear a chevron.
TEST_F(EverydayFlows, PickListsShowEveryOptionInsideTheWindow) {
    open();
    ASSERT_TRUE(ui_.press(ui_.tab("Auth")));
    expect_whole_open_list(ui_.pick_list("No Auth"), "auth");
    auto* method = widget_of(ui_.pick_list("GET"));
    ASSERT_NE(method, nullptr);
    EXPECT_TRUE(has_mark_at_right(method->grab().toImage(), 22)) << "no chevron on the method pick list";
    ASSERT_TRUE(ui_.press(ui_.button("Code")));
    expect_whole_open_list(ui_.pick_list("cURL"), "code-language");
    expect_whole_open_list(ui_.pick_list("HTTP"), "workspace-mode");

    ASSERT_TRUE(ui_.choose(ui_.pick_list("HTTP"), "WebSocket"));
    for (QSize size : {QSize(1280, 860), QSize(660, 520)}) {
        window()->resize(size);
        ui_.settle();
        expect_whole_open_list(ui_.pick_list("Text"), "ws-composer-" + std::to_string(size.width()));
    }
    // "Close" is the last: chosen from the list at the bottom edge.
    ASSERT_TRUE(ui_.choose(ui_.pick_list("Text"), "Close"));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.find("Close reason (optional)", {QAccessible::EditableText}).has_value(); }))
        << ui_.tree();
    window()->resize(1280, 860);
}

// The tree marks the row that Save As writes under, and beside Save the
// panel says where a save goes.
TEST_F(EverydayFlows, CollectionTreeMarksTheSaveTarget) {
    open();
    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    ASSERT_TRUE(ui_.shows("Select a collection or folder to save into")) << ui_.tree();
    ASSERT_TRUE(ui_.set_text(ui_.input("New collection..."), "Shop"));
    ASSERT_TRUE(ui_.press(ui_.button("New")));
    const auto shop = ui_.button("Shop");
    auto* row = widget_of(shop);
    ASSERT_NE(row, nullptr);
    const QImage before = row->grab().toImage();
    ASSERT_TRUE(ui_.press(shop));
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.shows("Saves to Shop"); })) << ui_.tree();
    const QImage after = row->grab().toImage();
    const auto p = corvane_client::ui::theme::app_palette(state().dark_mode);
    EXPECT_NE(before.pixelColor(before.width() / 2, 3), after.pixelColor(after.width() / 2, 3)) << "the row looks the same";
    const QColor edge = after.pixelColor(after.width() / 2, 0);
    EXPECT_LT(std::abs(edge.redF() - p.accent.r) + std::abs(edge.greenF() - p.accent.g) + std::abs(edge.blueF() - p.accent.b), 0.3)
        << "the selected row is not outlined: " << edge.name().toStdString();

    ASSERT_TRUE(ui_.open_context_menu(shop));
    ASSERT_TRUE(ui_.press(ui_.menu_item("New Folder")));
    ASSERT_TRUE(ui_.set_text(ui_.input("Folder name..."), "Drafts"));
    ASSERT_TRUE(ui_.press(ui_.button("Create folder")));
    ASSERT_TRUE(ui_.press(ui_.button("Drafts")));
    EXPECT_TRUE(ui_.wait_until([&] { return ui_.shows("Saves to Shop / Drafts"); })) << ui_.tree();
    in_every_look("tree-selection", [&](bool, QSize) { EXPECT_TRUE(ui_.shows("Saves to Shop / Drafts")); });
}

// Every Tab stop shows where the keyboard is: the tab strip's scroll area
// and the request editor's scroll area wear the ring, and the ring on the
// filled "Save As" stands out from its fill by 3:1 at least.
TEST_F(EverydayFlows, FocusIsVisibleOnEveryStop) {
    open();
    ASSERT_TRUE(ui_.focus(ui_.button("New HTTP request")));
    std::vector<std::string> ringless;
    std::set<QWidget*> seen;
    for (int presses = 0; presses < 40; ++presses) {
        ui_.key(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !seen.insert(focused).second) continue;
        if (auto* area = qobject_cast<QScrollArea*>(focused)) {
            ui_.settle();
            const QImage image = window()->grab(QRect(area->mapTo(window(), QPoint(0, 0)), area->size())).toImage();
            const auto accent = corvane_client::ui::theme::app_palette(state().dark_mode).accent;
            int marked = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, 1);
                if (std::abs(c.redF() - accent.r) + std::abs(c.greenF() - accent.g) + std::abs(c.blueF() - accent.b) < 0.15)
                    ++marked;
            }
            if (marked < image.width() / 2) ringless.push_back(area->objectName().toStdString());
            shoot("focus-" + (area->objectName().isEmpty() ? std::string("area") : area->objectName().toStdString()));
        }
    }
    EXPECT_TRUE(ringless.empty()) << "scroll areas without a ring: " << ringless.size() << " first "
                                  << (ringless.empty() ? "" : ringless.front());
    EXPECT_TRUE(seen.count(window()->findChild<QWidget*>("request-tabs"))) << "the tab strip is no Tab stop";

    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    ASSERT_TRUE(ui_.set_text(ui_.input("New collection..."), "Shop"));
    ASSERT_TRUE(ui_.press(ui_.button("New")));
    ASSERT_TRUE(ui_.press(ui_.button("Shop")));
    for (bool dark : {true, false}) {
        theme(dark);
        const auto save_as = ui_.button("Save request as");
        ASSERT_TRUE(ui_.focus(save_as));
        auto* w = widget_of(save_as);
        ui_.settle();
        const QImage image = w->grab().toImage();
        const QColor ring = image.pixelColor(image.width() / 2, 1);
        const QColor fill = image.pixelColor(6, image.height() / 2);
        const float ratio = corvane_client::ui::theme::contrast_ratio(
            corvane_client::ui::theme::Color::rgb(ring.redF(), ring.greenF(), ring.blueF()),
            corvane_client::ui::theme::Color::rgb(fill.redF(), fill.greenF(), fill.blueF()));
        EXPECT_GE(ratio, 3.0f) << (dark ? "dark" : "light") << ": ring " << ring.name().toStdString() << " on "
                               << fill.name().toStdString();
        shoot(std::string("focus-save-as-") + (dark ? "dark" : "light"));
    }
}

// A long Set-Cookie value wraps inside the Value column of the response
// headers table.
TEST_F(EverydayFlows, ResponseHeadersWrapLongValuesInTheirColumn) {
    open();
    ASSERT_TRUE(send("/cookie"));
    // The response's Headers tab (the request editor has one too).
    const auto headers_tabs = ui_.find_all("Headers", {QAccessible::PageTab});
    ASSERT_GE(headers_tabs.size(), 2u) << ui_.tree();
    ASSERT_TRUE(ui_.press(headers_tabs.back()));
    in_every_look("response-headers", [&](bool, QSize size) {
        QLabel* value = nullptr;
        QLabel* name = nullptr;
        ASSERT_TRUE(ui_.wait_until([&] {
            value = label_showing(kLongCookie);
            name = label_showing("set-cookie");
            if (!name) name = label_showing("Set-Cookie");
            return value && name;
        })) << ui_.tree();
        const QRect v = global_rect(value);
        const QRect n = global_rect(name);
        auto* table = window()->findChild<QLabel*>("header-count");
        ASSERT_NE(table, nullptr);
        EXPECT_GT(v.left(), n.left() + 20) << "the value starts under Name at " << size.width();
        EXPECT_LE(v.right(), global_rect(window()).right()) << "the value is cut at " << size.width();
        EXPECT_GT(value->height(), 2 * value->fontMetrics().height()) << "the value does not wrap at " << size.width();
    });
}

// The active tab stays in view while its title grows with the URL typed.
TEST_F(EverydayFlows, ActiveTabStaysInViewAsItsTitleGrows) {
    open();
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(ui_.press(ui_.button("New HTTP request")));
    auto* strip = qobject_cast<QScrollArea*>(window()->findChild<QWidget*>("request-tabs"));
    ASSERT_NE(strip, nullptr);
    const std::string chip = "request-tab-" + std::to_string(state().tabs[state().active_tab].tab_id);
    std::string url = "https://";
    for (const char* part : {"api.", "example.", "test/", "orders/", "2024/", "items"}) {
        url += part;
        ASSERT_TRUE(ui_.set_text(ui_.input(kUrl), url));
        ui_.settle();
        auto* tab = window()->findChild<QWidget*>(QString::fromStdString(chip));
        ASSERT_NE(tab, nullptr);
        const QRect shown = strip->viewport()->rect();
        const QRect at(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size());
        EXPECT_TRUE(shown.contains(at)) << url << ": the tab at " << at.x() << ".." << at.right() << " of "
                                        << shown.width();
    }
    shoot("tab-strip-growing");
}

/*
 * Runs the toolkit's demo program in a real window and checks that redraws change existing widgets
 * instead of rebuilding them. Input goes to a widget, its message changes the state through
 * demo_update, and the view built from that state is drawn back onto the widgets. The tests
 * compare three things: the widgets found by object or accessible name, the demo state, and the
 * renderer's counters. Each action is followed by settle(), since messages and redraws wait for
 * the event loop. Widget pointers taken before an action are compared afterwards to prove that the
 * same widget is still in use.
 */
#include <map>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>

#include "qt_fixture.hpp"
#include "ui/qt/convert.hpp"
#include "ui/theme/status_colors.hpp"

namespace ui = corvane_client::ui;
namespace demo = corvane_client::ui::views::demo;
using corvane_test::QtTest;

namespace {

using DemoProgram = ui::qt::Program<demo::DemoState, demo::DemoMessage>;

std::string big_preview() {
    // Each line is 48 bytes, so the loop stops after 10,667 lines at 512,016 bytes, the first size
    // not below 512,000. The text is plain ASCII, so byte offsets and character positions agree.
    std::string text;
    while (text.size() < 500 * 1024) text += "{\"key\": \"value\", \"number\": 12345, \"flag\": true}\n";
    return text;
}

// Static storage keeps the arguments valid for as long as any test's program; the array ends with
// a null pointer, as main's does.
int argc_ = 1;
char arg0_[] = "test_ui_qt";
char* argv_[] = {arg0_, nullptr};

class RendererTest : public QtTest {
protected:
    // The base class is built first, so the io_context, its threads and the pool behind runtime()
    // exist before the program, and they outlive it on the way down. Settling here means that a
    // test starts with the first drawing done.
    RendererTest()
        : program_(argc_, argv_, runtime(),
                   {corvane_test::demo_settings(),
                    [] { return std::pair{demo::make_demo_state(3, big_preview()), ui::toolkit::Task<demo::DemoMessage>::none()}; },
                    demo::demo_update, demo::demo_view, {}, [](const demo::DemoState& s) { return s.dark_mode; }, {}}) {
        program_.host().show();
        settle();
    }

    void settle() { program_.host().process_events(); }
    QWidget* window() { return program_.host().window(); }
    template <class W>
    W* by_id(const char* id) {
        // Matches both the object name and the widget type, and gives null when nothing fits.
        return window()->findChild<W*>(QString::fromLatin1(id));
    }
    // Returns the first visible match or null; hidden buttons are passed over, so a name found
    // here is one the user can see.
    QAbstractButton* button_named(const QString& name) {
        for (auto* b : window()->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisible()) return b;
        return nullptr;
    }
    // A reference to the live counters: a test that wants a baseline has to copy them first.
    const ui::qt::RenderStats& stats() { return program_.host().renderer().stats(); }
    demo::DemoState& state() { return program_.state(); }

    DemoProgram program_;
};

}  // namespace

TEST_F(RendererTest, TypingKeepsTheWidgetFocusAndCursorAndLeavesTheLargeTextAlone) {
    auto* url = by_id<QLineEdit>("url");
    auto* preview = by_id<QsciScintilla>("preview");
    ASSERT_NE(url, nullptr);
    ASSERT_NE(preview, nullptr);
    // Scintilla counts its length in bytes, which is what size() gives for the state's text.
    EXPECT_EQ(preview->length(), static_cast<int>(state().tabs[0].preview.text().size()));

    url->setFocus();
    // auto drops the reference, so this is a snapshot that later redraws leave alone.
    const auto before = stats();
    QTest::keyClicks(url, "example.org");
    settle();

    EXPECT_EQ(state().tabs[0].url, "example.org");
    EXPECT_EQ(by_id<QLineEdit>("url"), url);  // the same widget
    EXPECT_EQ(by_id<QsciScintilla>("preview"), preview);
    EXPECT_TRUE(url->hasFocus());
    EXPECT_EQ(url->cursorPosition(), 11);
    EXPECT_EQ(stats().widgets_created, before.widgets_created);
    EXPECT_EQ(stats().editor_text_sets, before.editor_text_sets);  // 500 KB not copied again
    // The input's value is not set back (the widget shows it already): the
    // keys were drawn once, and only the tab's title label changed.
    EXPECT_EQ(stats().text_sets - before.text_sets, 1u);
    // Without this check the unchanged counters above would also pass if nothing had been drawn.
    EXPECT_GT(stats().renders, before.renders);

    // A redraw of an unchanged state touches nothing.
    const auto settled = stats();
    program_.render_now();
    EXPECT_EQ(stats().text_sets, settled.text_sets);
    EXPECT_EQ(stats().style_sets, settled.style_sets);
    EXPECT_EQ(stats().property_sets, settled.property_sets);
    EXPECT_EQ(stats().widgets_created, settled.widgets_created);
}

TEST_F(RendererTest, ReadOnlyPreviewKeepsSelectionAndRefusesEdits) {
    auto* preview = by_id<QsciScintilla>("preview");
    ASSERT_NE(preview, nullptr);
    // Selecting in the widget reaches the state and survives redraws.
    preview->SendScintilla(QsciScintillaBase::SCI_SETSEL, 1ul, 6l);
    settle();
    // Offset 0 is the opening brace, so the range 1 to 6 covers the five bytes of the quoted word
    // key.
    EXPECT_EQ(state().tabs[0].preview.selection(), "\"key\"");
    program_.render_now();
    EXPECT_EQ(preview->SendScintilla(QsciScintillaBase::SCI_GETANCHOR), 1);
    EXPECT_EQ(preview->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 6);

    // Typing does nothing in the read-only editor.
    preview->setFocus();
    const auto text = state().tabs[0].preview.text();
    QTest::keyClicks(preview, "xyz");
    settle();
    EXPECT_EQ(state().tabs[0].preview.text(), text);
    EXPECT_EQ(preview->length(), static_cast<int>(text.size()));

    // An edit the update refuses is taken back on the next redraw.
    const auto sets = stats().editor_text_sets;
    // Scintilla ignores insertions while read-only, so the flag is lifted to make the widget
    // differ from the state.
    preview->setReadOnly(false);
    preview->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0ul, "junk");
    settle();
    // Exactly one more set: the whole text is put back once, and the four inserted bytes are gone.
    EXPECT_EQ(stats().editor_text_sets, sets + 1);
    EXPECT_EQ(preview->length(), static_cast<int>(text.size()));
}

TEST_F(RendererTest, EditableEditorTakesTheUsersEditsWithoutResettingIt) {
    auto* body = by_id<QsciScintilla>("body");
    ASSERT_NE(body, nullptr);
    body->setFocus();
    const auto sets = stats().editor_text_sets;
    QTest::keyClicks(body, "{\"a\": 1}");
    settle();
    EXPECT_EQ(state().tabs[0].body.text(), "{\"a\": 1}");
    // The typed text has eight characters, so the cursor stands after the last one, in the state
    // and in the widget alike.
    EXPECT_EQ(state().tabs[0].body.cursor(), 8u);
    EXPECT_EQ(stats().editor_text_sets, sets);
    EXPECT_EQ(body->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 8);
}

TEST_F(RendererTest, ControlsAreNamedByTheirVisibleTextPlaceholderOrTooltip) {
    EXPECT_EQ(by_id<QLineEdit>("url")->accessibleName(), "Enter a URL or paste cURL");
    EXPECT_NE(button_named("Switch to light mode"), nullptr);  // icon only: its tooltip
    EXPECT_NE(button_named("New HTTP request"), nullptr);
    EXPECT_NE(button_named("Send"), nullptr);  // the send glyph is not part of it
    EXPECT_NE(button_named("GET New Request 1"), nullptr);
    EXPECT_EQ(by_id<QsciScintilla>("preview")->accessibleName(), "Response body");  // it shows a body
    auto* tabs = by_id<QTabBar>("response-tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(1), "Headers");
}

TEST_F(RendererTest, ButtonsSendTheirMessagesAndWidgetsStayWhenSiblingsChange) {
    auto* first_tab = button_named("GET New Request 1");
    auto* close = button_named("Close active request");
    ASSERT_NE(first_tab, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isEnabled());
    QTest::mouseClick(button_named("New HTTP request"), Qt::LeftButton);
    settle();
    EXPECT_EQ(state().tabs.size(), 4u);
    // The demo starts with three tabs, so the new one has index 3 and becomes the active one.
    EXPECT_EQ(state().active, 3u);
    EXPECT_EQ(button_named("GET New Request 1"), first_tab);
    ASSERT_NE(button_named("GET New Request 4"), nullptr);

    QTest::mouseClick(first_tab, Qt::LeftButton);
    settle();
    EXPECT_EQ(state().active, 0u);

    // The Send button is disabled while the URL is blank.
    EXPECT_FALSE(button_named("Send")->isEnabled());
    auto* url = by_id<QLineEdit>("url");
    url->setFocus();
    QTest::keyClicks(url, "x");
    settle();
    EXPECT_TRUE(button_named("Send")->isEnabled());
    QTest::keyClick(url, Qt::Key_Return);  // on_submit
    settle();
    EXPECT_EQ(state().tabs[0].sends, 1u);
}

TEST_F(RendererTest, ThemeSwitchRecoloursAndWritesScreenshots) {
    auto* theme = button_named("Switch to light mode");
    ASSERT_NE(theme, nullptr);
    ASSERT_TRUE(window()->grab().save(QString::fromStdString(screenshot_path("toolkit-demo-dark.png").string())));
    // Climbs the parent chain from the widget itself and ends with false once the top-level window
    // has no parent.
    auto in_scroll_area = [](QWidget* w) {
        for (; w; w = w->parentWidget())
            if (qobject_cast<QScrollArea*>(w)) return true;
        return false;
    };
    // Keyed by label pointer, which works only because the labels survive the theme switch. GET
    // labels are left out, as their colour is checked separately.
    std::map<QLabel*, QColor> dark_colours;
    for (auto* label : window()->findChildren<QLabel*>())
        if (label->isVisible() && in_scroll_area(label) && label->text() != "GET")
            dark_colours[label] = label->palette().color(label->foregroundRole());
    const auto styles = stats().style_sets;
    QTest::mouseClick(theme, Qt::LeftButton);
    settle();
    EXPECT_FALSE(state().dark_mode);
    EXPECT_GT(stats().style_sets, styles);
    EXPECT_EQ(button_named("Switch to dark mode"), theme);  // the same button, renamed
    ASSERT_TRUE(window()->grab().save(QString::fromStdString(screenshot_path("toolkit-demo-light.png").string())));
    // The page background is the light palette's.
    const QImage image = window()->grab().toImage();
    // Sampled three pixels in from the bottom right corner; a red part of 0.957 is about 244 of
    // 255.
    const QColor corner = image.pixelColor(image.width() - 3, image.height() - 3);
    EXPECT_NEAR(corner.redF(), 0.957, 0.02);

    // The texts of the tab strip (inside a scroll area) follow the new
    // theme, and a method label inside a tab button keeps its own colour
    // (buttons draw their children with the ButtonText role).
    const QColor get_colour = ui::qt::to_qcolor(ui::theme::method_badge_color(false, "GET"));
    // Counted so that the loop cannot pass by finding no labels of one kind.
    int strip_labels = 0, method_labels = 0;
    for (auto* label : window()->findChildren<QLabel*>()) {
        if (!label->isVisible() || !in_scroll_area(label)) continue;
        const QColor shown = label->palette().color(label->foregroundRole());
        if (label->text() == "GET") {
            ++method_labels;
            EXPECT_EQ(shown, get_colour);
        } else {
            ++strip_labels;
            // Stops here for a label not seen before the switch; the lookup below would otherwise
            // insert a default colour and compare with that.
            ASSERT_TRUE(dark_colours.count(label)) << label->text().toStdString();
            EXPECT_NE(shown, dark_colours[label]) << label->text().toStdString();
        }
    }
    EXPECT_GT(method_labels, 0);
    EXPECT_GT(strip_labels, 0);
}

TEST_F(RendererTest, SensorFiresOnceAndContextMenuSendsItsMessage) {
    // The one firing came from the drawing in the constructor; the redraw below must not add
    // another.
    EXPECT_EQ(state().tabs[0].previews_shown, 1u);
    program_.render_now();
    settle();
    EXPECT_EQ(state().tabs[0].previews_shown, 1u);

    auto* preview = by_id<QsciScintilla>("preview");
    preview->SendScintilla(QsciScintillaBase::SCI_SETSEL, 1ul, 4l);
    settle();
    // Emits the signal directly in place of a right click, with the position in the editor's own
    // coordinates.
    Q_EMIT preview->customContextMenuRequested(QPoint(10, 10));
    settle();
    // A QPointer turns null when its widget is deleted, which lets the last check ask about the
    // menu after the click has closed it.
    QPointer<QWidget> menu;
    for (auto* w : QApplication::topLevelWidgets())
        for (auto* m : w->findChildren<QWidget*>("context-menu"))
            if (m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    QAbstractButton* copy = nullptr;
    for (auto* b : menu->findChildren<QAbstractButton*>())
        if (b->accessibleName() == "Copy Selection") copy = b;
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    settle();
    // Offsets 1 to 4 hold three bytes: the quote, k and e.
    EXPECT_EQ(state().tabs[0].copied, "\"ke");
    // The closed menu is gone, entries and all (none stays on the accessibility tree).
    EXPECT_TRUE(menu.isNull());
}

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>

#include "qt_fixture.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"

namespace ui = corvane_client::ui;

namespace {

struct Pressed { std::string which; };
struct Toggled { bool on; };
struct Tab { std::size_t id; };
struct Edited { ui::toolkit::EditorAction action; };
using Msg = std::variant<Pressed, Toggled, Tab, Edited>;
using w = ui::toolkit::Widgets<Msg>;

// Draws trees straight into a host widget and collects their messages.
class Harness {
public:
    Harness() : renderer_(&host_) {
        renderer_.set_message_sink([this](ui::toolkit::AnyMsg m) { messages.push_back(std::any_cast<Msg>(std::move(m))); });
        host_.resize(600, 400);
    }
    void render(const ui::toolkit::Element<Msg>& tree, bool dark = true) {
        render_only(tree, dark);
        settle();
    }
    // Without running the events that follow.
    void render_only(const ui::toolkit::Element<Msg>& tree, bool dark = true) {
        renderer_.render(tree.node(), ui::theme::Theme::of(dark));
        host_.show();
    }
    // The host as the active window, so that its widgets take the focus.
    void activate() {
        host_.activateWindow();
        QApplication::setActiveWindow(&host_);
        settle();
    }
    QWidget* host() { return &host_; }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    QAbstractButton* button(const QString& name) {
        for (auto* b : host_.findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisible()) return b;
        return nullptr;
    }
    template <class W>
    W* by_id(const char* id) {
        return host_.findChild<W*>(QString::fromLatin1(id));
    }
    std::vector<Msg> messages;

private:
    struct App {
        App() { corvane_test::qt_app(); }  // before any widget
    } app_;
    QWidget host_;
    ui::qt::Renderer renderer_;
};

ui::toolkit::Element<Msg> keyed_list(const std::vector<std::string>& names) {
    auto col = w::column();
    for (const auto& n : names) col.push(w::button(n).on_press(Msg{Pressed{n}}).key(n));
    return col;
}

class Highlight : public ui::toolkit::LineHighlighter {
public:
    // The first word of each line in red.
    void highlight_line(std::size_t, std::string_view text, std::vector<ui::toolkit::HighlightSpan>& out) const override {
        const auto end = text.find(' ');
        out.push_back({0, static_cast<std::uint32_t>(end == std::string_view::npos ? text.size() : end),
                       ui::theme::Color::rgb(1, 0, 0), true, false});
    }
};

}  // namespace

TEST(RendererWidgets, KeyedChildrenKeepTheirWidgetsWhenTheyMove) {
    Harness h;
    h.render(keyed_list({"alpha", "beta", "gamma"}));
    auto* alpha = h.button("alpha");
    auto* gamma = h.button("gamma");
    ASSERT_NE(alpha, nullptr);
    h.render(keyed_list({"gamma", "delta", "alpha"}));
    EXPECT_EQ(h.button("alpha"), alpha);
    EXPECT_EQ(h.button("gamma"), gamma);
    EXPECT_EQ(h.button("beta"), nullptr);  // removed
    EXPECT_LT(gamma->y(), alpha->y());     // and in the new order
    QTest::mouseClick(alpha, Qt::LeftButton);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(std::get<Pressed>(h.messages[0]).which, "alpha");
}

TEST(RendererWidgets, OverlayLayersLetClicksThroughWhereTheyShowNothing) {
    Harness h;
    auto base = w::container(w::button("Under").on_press(Msg{Pressed{"under"}})).width(ui::toolkit::Fill).height(ui::toolkit::Fill);
    auto toast = w::container(w::container(w::text("Saved")).style(ui::theme::panel_style).padding(12))
                     .width(ui::toolkit::Fill)
                     .height(ui::toolkit::Fill)
                     .align_x(ui::toolkit::Align::End)
                     .padding(20);
    h.render(w::stack({base, toast}));
    auto* under = h.button("Under");
    ASSERT_NE(under, nullptr);
    // A click where the top layer is empty reaches the widget below...
    QWidget* hit = QApplication::widgetAt(under->mapToGlobal(under->rect().center()));
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == under || under->isAncestorOf(hit));
    // ...while the toast itself is on top.
    QLabel* saved = nullptr;
    for (auto* l : under->window()->findChildren<QLabel*>())
        if (l->text() == "Saved") saved = l;
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(QApplication::widgetAt(saved->mapToGlobal(saved->rect().center())), saved);
}

// A child that fills its container up to a maximum width is placed by the
// container's alignment (a centred column at most so wide).
TEST(RendererWidgets, AFillingChildWithAMaximumIsPlacedByTheAlignment) {
    Harness h;
    auto page = [](ui::toolkit::Align align) {
        return w::container(w::column({w::text("Inside")}).width(ui::toolkit::Fill).max_width(200).id("capped"))
            .width(ui::toolkit::Fill)
            .height(ui::toolkit::Fill)
            .align_x(align);
    };
    h.render(page(ui::toolkit::Align::Center));
    auto* capped = h.by_id<QWidget>("capped");
    ASSERT_NE(capped, nullptr);
    EXPECT_EQ(capped->width(), 200);
    EXPECT_NEAR(capped->x() + capped->width() / 2, 300, 2);
    h.render(page(ui::toolkit::Align::Start));
    EXPECT_EQ(h.by_id<QWidget>("capped")->x(), 0);
}

TEST(RendererWidgets, HighlighterSpansColourTheEditor) {
    Harness h;
    ui::toolkit::EditorContent content("GET /users\nPOST /items");
    auto highlighter = std::make_shared<Highlight>();
    auto tree = w::text_editor(content).highlighter(highlighter).id("code").width(ui::toolkit::Fill).height(ui::toolkit::px(100));
    h.render(tree);
    auto* editor = h.by_id<QsciScintilla>("code");
    ASSERT_NE(editor, nullptr);
    editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    const long first = editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 1);
    const long plain = editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 5);
    const long second = editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 12);
    EXPECT_NE(first, 0);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(second, first);  // one style per colour and font
    EXPECT_EQ(editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, first) & 0xFFFFFF, 0x0000FF);  // BGR red
    EXPECT_TRUE(editor->isReadOnly());  // no on_action: nothing to take edits
}

// Typing in a coloured editor: the view hands a highlighter of the same
// colours for the edited text; the editor keeps its lexer and styles again
// from the first line that changed, also lines it had styled already.
TEST(RendererWidgets, EditedTextIsStyledAgainFromItsFirstChangedLine) {
    using corvane_client::CodeTheme;
    Harness h;
    ui::toolkit::EditorContent content("let a = 1;\n c\nx");
    auto view = [&] {
        return w::text_editor(content)
            .on_action([](ui::toolkit::EditorAction a) { return Msg{Edited{std::move(a)}}; })
            .highlighter(ui::views::http_request_view::make_body_highlighter("javascript", content.text(), CodeTheme::Ocean, true))
            .id("script")
            .width(ui::toolkit::Fill)
            .height(ui::toolkit::px(100));
    };
    h.render(view());
    auto* editor = h.by_id<QsciScintilla>("script");
    ASSERT_NE(editor, nullptr);
    QsciLexer* lexer = editor->lexer();
    ASSERT_NE(lexer, nullptr);
    auto style_at = [&](long pos) {
        editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), -1);
        return editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(pos));
    };
    EXPECT_EQ(style_at(14), 0);  // "x" is plain
    // "/*" typed before " c": the rest of the text becomes a comment.
    editor->setFocus();
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 11);
    QTest::keyClicks(editor, "/*");
    for (auto& m : h.messages)
        if (auto* e = std::get_if<Edited>(&m)) content.perform(e->action);
    ASSERT_EQ(content.text(), "let a = 1;\n/* c\nx");
    EXPECT_EQ(style_at(16), 0);  // "x", styled with the old colouring meanwhile
    h.render(view());
    EXPECT_EQ(editor->lexer(), lexer);
    const long comment = style_at(11);
    EXPECT_NE(comment, 0);
    EXPECT_EQ(style_at(16), comment);
    EXPECT_NE(style_at(0), comment);  // "let" above keeps its keyword style
    EXPECT_NE(style_at(0), 0);
}

// A view makes a JSON highlighter anew on each pass over the tokens of the
// response it shows: the editor keeps its lexer (and the styles it made)
// while the new one colours as the one it has.
TEST(RendererWidgets, AHighlighterOfTheSameColouringKeepsTheEditorsLexer) {
    using corvane_client::CodeTheme;
    namespace services = corvane_client::services;
    Harness h;
    ui::toolkit::EditorContent content("{\"a\": [1, true]}");
    auto tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(content.text()));
    auto view = [&](CodeTheme theme) {
        return w::text_editor(content)
            .highlighter(std::make_shared<const ui::views::http_request_view::JsonHighlighter>(tokens, theme, true))
            .id("body")
            .width(ui::toolkit::Fill)
            .height(ui::toolkit::px(100));
    };
    h.render(view(CodeTheme::Ocean));
    auto* editor = h.by_id<QsciScintilla>("body");
    ASSERT_NE(editor, nullptr);
    QsciLexer* lexer = editor->lexer();
    ASSERT_NE(lexer, nullptr);
    h.render(view(CodeTheme::Ocean));
    EXPECT_EQ(editor->lexer(), lexer);
    // The old lexer is still alive when the new one is made: another address.
    h.render(view(CodeTheme::SolarizedDark));
    EXPECT_NE(editor->lexer(), lexer);
    EXPECT_NE(editor->lexer(), nullptr);
}

TEST(RendererWidgets, WrappingEditorWrapsReplacedTextShownAndBelow) {
    Harness h;
    const std::string long_line(3000, 'x');
    std::string text = long_line + "\n";
    for (int i = 0; i < 400; ++i) text += "row " + std::to_string(i) + "\n";
    text += long_line;  // far below the shown lines
    ui::toolkit::EditorContent first("short");
    h.render(w::text_editor(first).wrap().id("wrapped").width(ui::toolkit::px(300)).height(ui::toolkit::px(100)));
    ui::toolkit::EditorContent replaced(text);
    h.render(w::text_editor(replaced).wrap().id("wrapped").width(ui::toolkit::px(300)).height(ui::toolkit::px(100)));
    auto* editor = h.by_id<QsciScintilla>("wrapped");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), static_cast<long>(text.size()));
    const long last = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) - 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, last) > 1; }));
    EXPECT_GT(editor->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 0), 1);
    EXPECT_EQ(editor->SendScintilla(QsciScintillaBase::SCI_GETWRAPMODE), QsciScintillaBase::SC_WRAP_WORD);
}

TEST(RendererWidgets, ControlledTogglesAndTabBars) {
    Harness h;
    auto view = [](bool checked, std::size_t tab) {
        return w::column({
            w::checkbox("Verify TLS certificates", checked).on_toggle([](bool on) { return Msg{Toggled{on}}; }).id("verify"),
            w::tab_bar({{0, "Body", ""}, {1, "Headers", ""}, {2, "Timeline", "clock"}}, tab,
                       [](std::size_t id) { return Msg{Tab{id}}; })
                .id("tabs"),
        });
    };
    h.render(view(false, 0));
    auto* verify = h.by_id<QCheckBox>("verify");
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->accessibleName(), "Verify TLS certificates");
    QTest::mouseClick(verify, Qt::LeftButton);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_TRUE(std::get<Toggled>(h.messages[0]).on);
    // The state refused the change: the next view shows it off again.
    h.render(view(false, 0));
    EXPECT_FALSE(verify->isChecked());

    auto* tabs = h.by_id<QTabBar>("tabs");
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_EQ(h.messages.size(), 2u);
    EXPECT_EQ(std::get<Tab>(h.messages[1]).id, 2u);
    h.render(view(false, 1));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(tabs->tabIcon(2).isNull());
}

// Marked ranges lie under the text as indicators, the current one with a
// second; each new current range (or a new reveal count after the user
// scrolled away) is scrolled into view.
TEST(RendererWidgets, MarkedRangesAndTheCurrentOneScrolledIntoView) {
    Harness h;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " item\n";
    const ui::toolkit::EditorContent content(text);
    auto range_of = [&](const std::string& needle) {
        const auto at = text.find(needle);
        return ui::toolkit::TextMark{at, at + needle.size()};
    };
    auto view = [&](std::size_t current, std::uint64_t reveal) {
        auto marks = std::make_shared<ui::toolkit::TextMarks>();
        marks->ranges = {range_of("line 3 "), range_of("line 1500 "), range_of("line 1900 ")};
        marks->current = current;
        marks->reveal = reveal;
        marks->color = ui::theme::Color::rgba(1, 0.8f, 0, 0.3f);
        marks->current_color = ui::theme::Color::rgba(1, 0.5f, 0, 0.8f);
        return w::text_editor(content).marks(std::move(marks)).id("body").width(ui::toolkit::Fill).height(ui::toolkit::px(200));
    };
    h.render(view(1, 1));
    auto* editor = h.by_id<QsciScintilla>("body");
    ASSERT_NE(editor, nullptr);
    auto marks_at = [&](const ui::toolkit::TextMark& r) {
        return editor->SendScintilla(QsciScintillaBase::SCI_INDICATORALLONFOR, static_cast<unsigned long>(r.start));
    };
    auto line_shown = [&](int line) {
        const long first = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        const long shown = editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
        return first <= line && line < first + shown;
    };
    const long mark = 1L << QsciScintillaBase::INDIC_CONTAINER;
    const long current = 1L << (QsciScintillaBase::INDIC_CONTAINER + 1);
    EXPECT_EQ(marks_at(range_of("line 3 ")), mark);
    EXPECT_EQ(marks_at(range_of("line 1500 ")), mark | current);
    EXPECT_EQ(marks_at(range_of("line 4 ")), 0);
    EXPECT_TRUE(line_shown(1500)) << editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);

    h.render(view(2, 2));
    EXPECT_EQ(marks_at(range_of("line 1500 ")), mark);
    EXPECT_EQ(marks_at(range_of("line 1900 ")), mark | current);
    EXPECT_TRUE(line_shown(1900));
    // Scrolled away by the user, the same view leaves the scroll; moving to
    // the same match again brings it back.
    editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0UL);
    h.render(view(2, 2));
    EXPECT_FALSE(line_shown(1900));
    h.render(view(2, 3));
    EXPECT_TRUE(line_shown(1900));
}

// An input's key binding takes the keys it maps (Enter and Shift+Enter
// here) before the input; a scrollable keeps the descendant it names in
// view, also when it names another one or gets narrower.
TEST(RendererWidgets, InputKeyBindingsAndAScrollableKeepingAChildInView) {
    Harness h;
    auto view = [](const std::string& kept, float width) {
        auto chips = w::row();
        for (int i = 0; i < 40; ++i) {
            const std::string name = "chip " + std::to_string(i);
            chips.push(w::button(name).on_press(Msg{Pressed{name}}).id("chip-" + std::to_string(i)));
        }
        return w::column({
            w::text_input("Find", "")
                .on_input([](std::string) { return Msg{Pressed{"typed"}}; })
                .key_binding([](const ui::toolkit::KeyPress& k) -> std::optional<Msg> {
                    if (k.named != ui::toolkit::NamedKey::Enter) return std::nullopt;
                    return Msg{Pressed{k.modifiers.shift ? "previous" : "next"}};
                })
                .id("find"),
            w::scrollable(chips).direction(ui::toolkit::ScrollDirection::Horizontal).keep_in_view(kept).width(ui::toolkit::px(width)).id("strip"),
        });
    };
    h.render(view("chip-35", 400));
    auto* find = h.by_id<QLineEdit>("find");
    ASSERT_NE(find, nullptr);
    QTest::keyClick(find, Qt::Key_Return);
    QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(find, Qt::Key_A);
    std::vector<std::string> pressed;
    for (const auto& m : h.messages)
        if (auto* p = std::get_if<Pressed>(&m)) pressed.push_back(p->which);
    EXPECT_EQ(pressed, (std::vector<std::string>{"next", "previous", "typed"}));

    auto* strip = h.by_id<QScrollArea>("strip");
    ASSERT_NE(strip, nullptr);
    auto in_view = [&](int i) {
        auto* chip = h.by_id<QWidget>(("chip-" + std::to_string(i)).c_str());
        const QRect at(chip->mapTo(strip->viewport(), QPoint(0, 0)), chip->size());
        return strip->viewport()->rect().contains(at);
    };
    EXPECT_TRUE(in_view(35));
    EXPECT_FALSE(in_view(0));
    h.render(view("chip-2", 400));
    EXPECT_TRUE(in_view(2));
    h.render(view("chip-8", 400));
    EXPECT_TRUE(in_view(8));
    h.render(view("chip-8", 150));  // narrower: chip 8 went off the right edge
    EXPECT_TRUE(in_view(8));
    // Scrolled by the user after the render and before the area got round
    // to it, the area stays where the user put it.
    h.render_only(view("chip-30", 150));
    strip->horizontalScrollBar()->setValue(0);
    h.settle();
    EXPECT_TRUE(in_view(0));
    EXPECT_FALSE(in_view(30));
}

namespace {

// How many pixels of the widget's picture are of the colour (within a
// small distance).
int pixels_of(QWidget* widget, ui::theme::Color color) {
    const QImage image = widget->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.redF() - color.r) + std::abs(c.greenF() - color.g) + std::abs(c.blueF() - color.b) < 0.12) ++n;
        }
    return n;
}

// The ring is the accent, or white or black over a fill the accent does
// not stand out from (a hovered chip in the dark theme): how many more
// pixels of the one that grew most `after` has than `before`.
struct RingColours {
    int accent, white, black;
};
RingColours ring_colours(QWidget* widget, ui::theme::Color accent) {
    return {pixels_of(widget, accent), pixels_of(widget, ui::theme::kWhite), pixels_of(widget, ui::theme::kBlack)};
}
int ring_growth(const RingColours& before, const RingColours& after) {
    return std::max({after.accent - before.accent, after.white - before.white, after.black - before.black});
}

}  // namespace

// Buttons, chips, pick lists and switches reached by the keyboard wear the
// focus mark (the accent ring) in both themes; a click does not.
TEST(RendererWidgets, KeyboardFocusMarksEveryControlInBothThemes) {
    Harness h;
    h.activate();
    for (bool dark : {true, false}) {
        const auto accent = ui::theme::app_palette(dark).accent;
        h.render(w::row({
                            w::button("Chip").on_press(Msg{Pressed{"chip"}}).style(ui::theme::chip_button_style(false)).id("chip"),
                            w::button("Plain").on_press(Msg{Pressed{"plain"}}).style(ui::theme::secondary_button_style).id("plain"),
                            w::pick_list({"GET", "POST"}, 0, [](std::size_t) { return Msg{Toggled{true}}; }).id("pick"),
                            w::toggler("Switch", false).on_toggle([](bool on) { return Msg{Toggled{on}}; }).id("switch"),
                            w::checkbox("Check", false).on_toggle([](bool on) { return Msg{Toggled{on}}; }).id("check"),
                        })
                     .spacing(8),
                 dark);
        for (const char* id : {"chip", "plain", "pick", "switch", "check"}) {
            QWidget* control = h.host()->findChild<QWidget*>(id);
            ASSERT_NE(control, nullptr) << id;
            h.host()->setFocus();
            h.settle();
            const RingColours unfocused = ring_colours(control, accent);
            control->setFocus(Qt::TabFocusReason);
            h.settle();
            EXPECT_GT(ring_growth(unfocused, ring_colours(control, accent)), 2 * control->height())
                << id << (dark ? " dark" : " light");
            if (std::string_view(id) == "chip") {
                // Focus from a click shows no ring on a button.
                control->clearFocus();
                control->setFocus(Qt::MouseFocusReason);
                h.settle();
                EXPECT_LE(ring_growth(unfocused, ring_colours(control, accent)), 0) << "after a click";
            }
        }
    }
}

// Up and Down go between the rows of a region marked for the arrow keys,
// Left and Right along a row; Tab leaves it, and Shift+Tab comes back to
// the control that had the focus there.
TEST(RendererWidgets, ArrowKeysMoveInARegionAndTabLeavesIt) {
    Harness h;
    h.activate();
    auto b = [](const char* name) { return w::button(name).on_press(Msg{Pressed{name}}); };
    h.render(w::column({
        b("before"),
        w::scrollable(w::column({w::row({b("a1"), b("a2")}), w::row({b("b1"), b("b2")}), w::row({b("c1")})}))
            .arrow_keys()
            .height(ui::toolkit::px(200)),
        b("after"),
    }));
    auto focused = [] {
        auto* f = QApplication::focusWidget();
        return f ? f->accessibleName().toStdString() : std::string();
    };
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(QApplication::focusWidget(), k, mods);
        h.settle();
    };
    h.button("before")->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "a1");
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "b1");
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "b2");
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "c1");
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "c1") << "the last row keeps the focus";
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), "b1");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "after") << "Tab leaves the region";
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "b1");
    EXPECT_TRUE(h.messages.empty());
}

// Tab follows the order of the tree: a control put before another one
// later comes before it, as a side panel opened beside the workspace does.
TEST(RendererWidgets, TabFollowsTheOrderOfTheTree) {
    Harness h;
    h.activate();
    h.render(keyed_list({"toolbar", "workspace", "status"}));
    h.render(keyed_list({"toolbar", "sidebar", "workspace", "status"}));
    h.button("toolbar")->setFocus(Qt::TabFocusReason);
    for (const char* next : {"sidebar", "workspace", "status"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        h.settle();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), next);
    }
}

// An empty editor's placeholder is drawn in the placeholder colour and the
// editor's own font, not in the text colour and the window's font.
TEST(RendererWidgets, EditorPlaceholderTakesItsColourAndTheEditorsFont) {
    Harness h;
    ui::toolkit::EditorContent empty;
    h.render(w::text_editor(empty)
                 .on_action([](ui::toolkit::EditorAction a) { return Msg{Edited{std::move(a)}}; })
                 .placeholder("Request body")
                 .monospace()
                 .size(13)
                 .width(ui::toolkit::Fill)
                 .height(ui::toolkit::px(120))
                 .style(ui::theme::code_editor_style(false))
                 .id("body"));
    auto* editor = h.by_id<QsciScintilla>("body");
    ASSERT_NE(editor, nullptr);
    QLabel* placeholder = nullptr;
    for (auto* label : editor->findChildren<QLabel*>())
        if (label->text() == "Request body") placeholder = label;
    ASSERT_NE(placeholder, nullptr);
    ASSERT_TRUE(placeholder->isVisible());
    // The machine's fixed-width font, whichever family that is: Qt does not
    // report every monospace family as fixed pitch (Noto Sans Mono, the
    // monospace font of many desktops, is not).
    const QString fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    EXPECT_EQ(QFontInfo(placeholder->font()).family(), fixed);
    EXPECT_NE(QFontInfo(QApplication::font()).family(), fixed);
    EXPECT_NEAR(QFontInfo(placeholder->font()).pixelSize(), 13, 1);
    const auto look = ui::theme::code_editor_style(false)(ui::theme::Theme::dark(), ui::theme::InputStatus::Active);
    EXPECT_GT(pixels_of(placeholder, look.placeholder), 10);
    EXPECT_EQ(pixels_of(placeholder, look.value), 0);
}

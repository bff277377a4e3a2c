// The renderer as assistive technology meets it: a small form driven only
// through the accessibility interfaces. Changes made there reach update as
// typing does (and the renderer's own changes never do); a control keeps
// its accessible object while it stays the same control, and a removed one
// leaves the tree at once; controls are read in the order they are laid
// out; long texts are cut to their row; an editor that appears takes the
// keyboard focus.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "accessibility_driver.hpp"
#include "common/overloaded.hpp"
#include "qt_fixture.hpp"

namespace ui = corvane_client::ui;
using corvane_test::QtTest;
namespace a11y = corvane_test::a11y;

namespace {

struct Form {
    std::string name;
    ui::toolkit::EditorContent notes;
    bool agree = false;
    bool alerts = false;
    std::size_t size = 0;
    std::size_t tab = 0;
    bool warn = false;
    bool ready = false;
    bool extra = true;
    bool editing = false;
    std::string rename;
    std::string long_name = "short";
    std::vector<std::string> seen;  // the messages update got, in order
};

struct Name { std::string text; };
struct Notes { ui::toolkit::EditorAction action; };
struct Agree { bool on; };
struct Alerts { bool on; };
struct Size { std::size_t index; };
struct Tab { std::size_t id; };
struct Rename { std::string text; };
struct Set { std::string what; };  // the test's own changes of the state
using Msg = std::variant<Name, Notes, Agree, Alerts, Size, Tab, Rename, Set>;

ui::toolkit::Task<Msg> update(Form& f, Msg m) {
    std::visit(corvane_client::Overloaded{
                   [&](Name& x) { f.seen.push_back("name " + x.text); f.name = x.text; },
                   [&](Notes& x) {
                       if (x.action.is_edit()) f.seen.push_back("notes edit");
                       f.notes.perform(x.action);
                   },
                   [&](Agree& x) { f.seen.push_back(x.on ? "agree on" : "agree off"); f.agree = x.on; },
                   [&](Alerts& x) { f.seen.push_back(x.on ? "alerts on" : "alerts off"); f.alerts = x.on; },
                   [&](Size& x) { f.seen.push_back("size " + std::to_string(x.index)); f.size = x.index; },
                   [&](Tab& x) { f.seen.push_back("tab " + std::to_string(x.id)); f.tab = x.id; },
                   [&](Rename& x) { f.seen.push_back("rename " + x.text); f.rename = x.text; },
                   [&](Set& x) {
                       if (x.what == "name") f.name = "Set by update";
                       if (x.what == "ready") f.ready = true;
                       if (x.what == "warn") f.warn = true;
                       if (x.what == "no extra") f.extra = false;
                       if (x.what == "edit") f.editing = true;
                       if (x.what == "long") f.long_name = std::string(4000, 'x') + " the end";
                   },
               },
               m);
    return ui::toolkit::Task<Msg>::none();
}

ui::toolkit::Element<Msg> view(const Form& f) {
    using w = ui::toolkit::Widgets<Msg>;
    w::Children column{
        w::text_input("Name", f.name).on_input([](std::string t) { return Msg{Name{std::move(t)}}; }),
        w::text_editor(f.notes)
            .placeholder("Notes")
            .on_action([](ui::toolkit::EditorAction a) { return Msg{Notes{std::move(a)}}; })
            .height(ui::toolkit::px(60)),
        w::checkbox("Agree", f.agree).on_toggle([](bool on) { return Msg{Agree{on}}; }),
        w::toggler("Alerts", f.alerts).on_toggle([](bool on) { return Msg{Alerts{on}}; }),
        w::pick_list({"Small", "Medium", "Large"}, f.size, [](std::size_t i) { return Msg{Size{i}}; }),
        w::tab_bar({{0, "One", ""}, {1, "Two", ""}}, f.tab, [](std::size_t id) { return Msg{Tab{id}}; }),
        w::text_input("Locked", "fixed"),
    };
    if (f.warn) column.push_back(w::text("Careful"));
    column.push_back(w::button(f.ready ? "Go now" : "Go").on_press_maybe(f.ready ? std::optional(Msg{Set{"go"}}) : std::nullopt));
    if (f.extra) column.push_back(w::button("Extra").on_press(Msg{Set{"extra"}}));
    if (f.editing)
        column.push_back(w::text_input("Rename", f.rename).autofocus().on_input([](std::string t) { return Msg{Rename{std::move(t)}}; }));
    column.push_back(w::row({w::text(f.long_name).elide().width(ui::toolkit::Fill), w::button("Delete").on_press(Msg{Set{"delete"}})})
                         .spacing(6)
                         .width(ui::toolkit::Fill));
    // A short name in a row of a tree: room enough, nothing cut.
    column.push_back(w::row({w::button(w::row({w::text("").width(ui::toolkit::px(16)), w::icon("folder-open").size(12),
                                               w::text("Orders").size(12).elide()})
                                        .spacing(3))
                                 .on_press(Msg{Set{"open"}})
                                 .width(ui::toolkit::Fill),
                             w::row({w::button("Rename").on_press(Msg{Set{"rename"}})})})
                         .spacing(4)
                         .width(ui::toolkit::Fill));
    return w::column(std::move(column)).spacing(6).padding(8).width(ui::toolkit::Fill);
}

class RendererAccessibilityTest : public QtTest, private corvane_test::TestCommandLine {
protected:
    RendererAccessibilityTest()
        : program_(argc, argv, runtime(),
                   {corvane_test::demo_settings(), [] { return std::pair{Form{}, ui::toolkit::Task<Msg>::none()}; }, update, view,
                    {}, [](const Form&) { return true; }, {}}),
          ui_([this] { program_.host().process_events(); }) {
        program_.host().window()->resize(420, 640);
        program_.host().show();
        ui_.settle();
    }
    Form& form() { return program_.state(); }
    void set(std::string what) {
        program_.dispatch(Msg{Set{std::move(what)}});
        ui_.settle();
    }

    ui::qt::Program<Form, Msg> program_;
    a11y::Driver ui_;
};

}  // namespace

TEST_F(RendererAccessibilityTest, ChangesMadeThroughAccessibilityReachUpdateAsTypingDoes) {
    ASSERT_TRUE(ui_.set_text(ui_.input("Name"), "Ada"));
    EXPECT_EQ(form().name, "Ada");
    ASSERT_TRUE(ui_.set_text(ui_.editor("Notes"), "line one\nline two"));
    EXPECT_EQ(form().notes.text(), "line one\nline two");
    EXPECT_EQ(ui_.text(ui_.editor("Notes")), "line one\nline two");
    ASSERT_TRUE(ui_.toggle(ui_.check_box("Agree")));
    EXPECT_TRUE(form().agree);
    ASSERT_TRUE(ui_.toggle(ui_.check_box("Alerts")));  // the switch
    EXPECT_TRUE(form().alerts);
    ASSERT_TRUE(ui_.choose(ui_.pick_list("Small"), "Large"));
    EXPECT_EQ(form().size, 2u);
    ASSERT_TRUE(ui_.press(ui_.tab("Two")));
    EXPECT_EQ(form().tab, 1u);
    // A choice made in the widget by anything but the renderer.
    qobject_cast<QComboBox*>(ui_.pick_list("Large").object())->setCurrentIndex(1);
    ui_.settle();
    EXPECT_EQ(form().size, 1u);
    // Typing, and undoing it.
    auto* name = qobject_cast<QLineEdit*>(ui_.input("Name").object());
    name->setFocus();
    QTest::keyClicks(name, "!");
    name->undo();
    ui_.settle();
    EXPECT_EQ(form().name, "Ada");
    // Each change came once, in the message typing gives.
    EXPECT_EQ(form().seen, (std::vector<std::string>{"name Ada", "notes edit", "agree on", "alerts on", "size 2",
                                                      "tab 1", "size 1", "name Ada!", "name Ada"}))
        << ::testing::PrintToString(form().seen);

    // The renderer's own changes are not the user's: a value set by update
    // and redraws send nothing back.
    form().seen.clear();
    set("name");
    EXPECT_EQ(ui_.text(ui_.input("Name")), "Set by update");
    program_.render_now();
    ui_.settle();
    EXPECT_TRUE(form().seen.empty()) << ::testing::PrintToString(form().seen);

    // A field that takes no input keeps showing its value.
    ui_.set_text(ui_.input("Locked"), "changed");
    EXPECT_EQ(ui_.text(ui_.input("Locked")), "fixed");
    EXPECT_TRUE(form().seen.empty()) << ::testing::PrintToString(form().seen);
}

TEST_F(RendererAccessibilityTest, ControlsKeepTheirAccessibleObjectAndRemovedOnesLeaveTheTreeAtOnce) {
    const a11y::Control go = ui_.button("Go");
    ASSERT_TRUE(go);
    EXPECT_FALSE(ui_.enabled(go));
    // New label, now enabled, a text put before it: the same control.
    set("ready");
    set("warn");
    ASSERT_TRUE(ui_.shows("Careful"));
    EXPECT_TRUE(go) << "the button was replaced";
    EXPECT_EQ(ui_.name(go), "Go now");
    EXPECT_TRUE(ui_.enabled(go));
    EXPECT_EQ(ui_.find_all("Go now", {QAccessible::Button}).size(), 1u);

    // A removed control is gone as soon as the window is drawn.
    const a11y::Control extra = ui_.button("Extra");
    ASSERT_TRUE(extra);
    program_.dispatch(Msg{Set{"no extra"}});
    program_.render_now();
    EXPECT_FALSE(extra) << "the removed button is still on the accessibility tree";
    EXPECT_FALSE(ui_.find("Extra", {}));
}

// A screen reader reads a pane's controls in the order of the accessible
// tree: a control that comes between two others is read between them.
TEST_F(RendererAccessibilityTest, AControlThatComesBetweenOthersIsReadBetweenThem) {
    set("warn");
    ASSERT_TRUE(ui_.shows("Careful"));
    std::vector<std::string> order;
    for (const auto& node : ui_.nodes())
        if (node.control.role != QAccessible::StaticText || node.control.name == "Careful")
            order.push_back(node.control.name);
    // The controls from the locked field to the button after the new text.
    const auto locked = std::find(order.begin(), order.end(), "Locked");
    ASSERT_NE(locked, order.end());
    order = std::vector<std::string>(locked, std::min(locked + 3, order.end()));
    EXPECT_EQ(order, (std::vector<std::string>{"Locked", "Careful", "Go"})) << ui_.tree();
}

TEST_F(RendererAccessibilityTest, ElidedTextKeepsItsRowsButtonInViewAndItsWholeTextInTheName) {
    set("long");
    const a11y::Control remove = ui_.button("Delete");
    ASSERT_TRUE(remove);
    auto* button = qobject_cast<QAbstractButton*>(remove.object());
    QWidget* window = program_.host().window();
    const QPoint right = button->mapTo(window, QPoint(button->width(), 0));
    EXPECT_LE(right.x(), window->width()) << "the button was pushed out of the window";
    const std::string whole = form().long_name;
    ASSERT_TRUE(ui_.find(whole, {QAccessible::StaticText})) << "the label's name is its whole text";
    QLabel* label = nullptr;
    for (auto* l : window->findChildren<QLabel*>())
        if (l->accessibleName().toStdString() == whole) label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolTip().toStdString(), whole);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LT(label->width(), window->width());
    for (auto* l : window->findChildren<QLabel*>()) {
        if (l->accessibleName() == "Orders") {
            EXPECT_EQ(l->text().toStdString(), "Orders") << "cut with room to spare";
        }
    }
}

TEST_F(RendererAccessibilityTest, AnEditorThatAppearsTakesTheKeyboardFocus) {
    set("edit");
    const a11y::Control rename = ui_.input("Rename");
    ASSERT_TRUE(ui_.wait_until([&] { return ui_.focused(rename); })) << "the new field has no focus";
    ui_.type("abc");
    EXPECT_EQ(form().rename, "abc");
}

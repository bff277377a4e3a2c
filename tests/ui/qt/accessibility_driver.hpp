// Drives the window the way assistive technology does (a screen reader, a
// voice-control or automation tool): only through Qt's accessibility
// interfaces, never through widget pointers or object names. Controls are
// found on the accessible tree of the application by their name and role,
// pressed and toggled through the action interface, given text through the
// editable-text interface (as AT-SPI's SetTextContents does) and read
// through the text interface; a pick list is opened with its press action
// and walked with the keyboard, as the tools do.
//
//   corvane_test::a11y::Driver ui([&] { host.process_events(); });
//   ui.set_text(ui.input("Enter a URL or paste cURL"), server.url("/json"));
//   ui.press(ui.button("Send"));
//   ASSERT_TRUE(ui.wait_until([&] { return ui.shows("200 OK"); }));
//   EXPECT_NE(ui.text(ui.editor("Response body")).find("\"ok\""), std::string::npos);
//   ui.choose(ui.pick_list("No environment"), "Staging");
//   ui.toggle(ui.check_box("Follow redirects"));
//   ui.screenshot(window, "request-flow");
//
// A control is held by its accessible id, as a tool holds an object path:
// once its widget is gone every action on it fails ("no such object"),
// which is how a control that the window replaced shows up. Finders wait
// (settling events) until the control appears; a finder, an action or a
// read that fails adds a test failure that names the control and lists
// what the tree holds, and returns an empty value, so that a flow reads as
// a sequence of plain calls with ASSERT_TRUE where a step must hold.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QRect>

class QWidget;

namespace corvane_test::a11y {

using namespace std::chrono_literals;

// A control as assistive technology sees it, held by its accessible id.
struct Control {
    QAccessible::Id id = 0;
    std::string name;             // when it was found
    QAccessible::Role role = QAccessible::NoRole;

    // The interface while the control exists; null once it is gone.
    QAccessibleInterface* get() const;
    explicit operator bool() const { return get() != nullptr; }
    QObject* object() const;
};

// One visible node of the tree (for lookups and failure messages).
struct Node {
    Control control;
    std::string value;  // the text interface's text, when there is one
    int depth = 0;
};

class Driver {
public:
    // `settle` runs pending events (the program's process_events).
    explicit Driver(std::function<void()> settle, std::chrono::milliseconds patience = 5s);

    // ---- finding ------------------------------------------------------------
    // Every visible node below the application: all its shown windows.
    std::vector<Node> nodes() const;
    // The first visible control with this name and one of these roles.
    std::optional<Control> find(std::string_view name, std::vector<QAccessible::Role> roles) const;
    // Every visible control with this name and one of these roles.
    std::vector<Control> find_all(std::string_view name, std::vector<QAccessible::Role> roles) const;
    // Waits for the control; a failure (with the tree) when it never shows.
    Control get(std::string_view name, std::vector<QAccessible::Role> roles);
    Control button(std::string_view name) { return get(name, {QAccessible::Button}); }
    // An entry of the open context menu (not the menu bar's of that name).
    Control menu_item(std::string_view name);
    // Single-line inputs and multi-line editors alike are editable texts.
    Control input(std::string_view name) { return get(name, {QAccessible::EditableText}); }
    Control editor(std::string_view name) { return get(name, {QAccessible::EditableText}); }
    Control check_box(std::string_view name) { return get(name, {QAccessible::CheckBox}); }
    Control pick_list(std::string_view name) { return get(name, {QAccessible::ComboBox}); }
    Control tab(std::string_view name) { return get(name, {QAccessible::PageTab}); }
    // Whether some visible node shows this text (a label's name, a field's text).
    bool shows(std::string_view text) const;

    // ---- acting (each settles afterwards; false and a failure when it cannot) --
    // The press action (a menu title's show-menu action).
    bool press(const Control& control);
    bool toggle(const Control& control);
    // Replaces the whole text, as AT-SPI's SetTextContents does.
    bool set_text(const Control& control, std::string_view text);
    // Sets a control's value (a scroll bar's offset), as AT-SPI's
    // Value.SetCurrentValue does; and reads it.
    bool set_value(const Control& control, double value);
    std::optional<double> value(const Control& control) const;
    // Opens the pick list with its press action, moves to the option with
    // the arrow keys and takes it with Enter.
    bool choose(const Control& pick_list, std::string_view option);
    // The context menu, as the menu key asks for it.
    bool open_context_menu(const Control& control);
    // Gives the control the keyboard focus (its set-focus action, what
    // AT-SPI's GrabFocus does).
    bool focus(const Control& control);
    // The name of the control that has the keyboard focus, empty for none.
    std::string focused_name() const;
    // Keys typed into whatever has the keyboard focus.
    void type(std::string_view text);
    // One key (an arrow, Return, Escape), with modifiers, pressed on
    // whatever has the focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // ---- reading ---------------------------------------------------------------
    std::string text(const Control& control) const;  // the text interface's text
    std::string name(const Control& control) const;  // its name now
    bool checked(const Control& control) const;
    bool enabled(const Control& control) const;
    bool focused(const Control& control) const;
    // A text's caret offset, and its selected range (none without one).
    int cursor(const Control& control) const;
    std::optional<std::pair<int, int>> selection(const Control& control) const;
    // Where a control, and a character of a text, are on the screen.
    QRect extent(const Control& control) const;
    QRect character_extent(const Control& control, int offset) const;
    // The option names of a pick list, in order.
    std::vector<std::string> options(const Control& pick_list) const;

    // ---- waiting and evidence ----------------------------------------------------
    // Settles until `done` holds; false after the patience (or `limit`).
    bool wait_until(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit = {});
    void settle() const { settle_(); }
    // One line per visible node: role, name and text, indented by depth.
    std::string tree() const;
    // The window's picture, as build/screenshots/<name>.png.
    static void screenshot(QWidget* window, const std::string& name);

private:
    bool usable(const Control& control, std::string_view what) const;
    std::function<void()> settle_;
    std::chrono::milliseconds patience_;
};

}  // namespace corvane_test::a11y

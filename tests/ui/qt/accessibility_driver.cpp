/*
 * Walks Qt's accessible tree into flat lists of nodes, looks controls up in them by name and role,
 * and acts on those controls through their accessible interfaces or simulated keys. A lookup
 * yields a Control that holds an id instead of a pointer, and later calls resolve that id anew, so
 * a control that has vanished is noticed. Actions first pass the control through usable, then
 * perform the step and call settle so that its effects are in place for the next read. wait_until
 * ties lookups and event processing together by polling a condition between settles. Most failures
 * are reported as test failures at the point of the call, often with the tree as text.
 */
#include "accessibility_driver.hpp"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace corvane_test::a11y {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// Names roles for failure messages and the tree listing only; matching compares the role values
// themselves. A role without a case prints as "role " and its number.
std::string role_name(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button: return "button";
        case QAccessible::CheckBox: return "check box";
        case QAccessible::ComboBox: return "combo box";
        case QAccessible::EditableText: return "editable text";
        case QAccessible::StaticText: return "label";
        case QAccessible::PageTab: return "tab";
        case QAccessible::PageTabList: return "tab list";
        case QAccessible::ListItem: return "list item";
        case QAccessible::List: return "list";
        case QAccessible::Window: return "window";
        case QAccessible::Client: return "pane";
        case QAccessible::MenuItem: return "menu item";
        case QAccessible::MenuBar: return "menu bar";
        case QAccessible::PopupMenu: return "popup menu";
        case QAccessible::ScrollBar: return "scroll bar";
        default: return "role " + std::to_string(static_cast<int>(role));
    }
}

// Empty both for a control without a text interface and for one whose text is empty; a caller that
// must tell them apart has to ask for the interface itself.
std::string text_of(QAccessibleInterface* iface) {
    if (auto* t = iface->textInterface()) return utf8(t->text(0, t->characterCount()));
    return {};
}

// Appends the subtree to out in preorder, a parent before its children and siblings in child
// order. Driver::find relies on this order for what "first" means.
void walk(QAccessibleInterface* iface, int depth, std::vector<Node>& out) {
    // child() may hand back null, so the check sits here instead of at each call. The depth bound
    // ends the recursion: a node at depth 80 is still listed, one at 81 is not.
    if (!iface || !iface->isValid() || depth > 80) return;
    // A hidden node hides its subtree: tools skip what is not showing.
    if (iface->state().invisible) return;
    // The root, at depth 0, is the application itself: it is walked but not listed, so its windows
    // come out at depth 1.
    if (depth > 0)
        out.push_back(Node{Control{QAccessible::uniqueId(iface), utf8(iface->text(QAccessible::Name)), iface->role()},
                           text_of(iface), depth});
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), depth + 1, out);
}

// An empty list of roles accepts any role, as in find("Search by URL, method, body...", {}).
bool has_role(QAccessible::Role role, const std::vector<QAccessible::Role>& roles) {
    return roles.empty() || std::find(roles.begin(), roles.end(), role) != roles.end();
}

}  // namespace

// Id 0 marks a Control that was never found. The interface is looked up on each call; do not keep
// the pointer across anything that runs events, since the widget may be destroyed there.
QAccessibleInterface* Control::get() const {
    if (id == 0) return nullptr;
    QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
    return iface && iface->isValid() ? iface : nullptr;
}

QObject* Control::object() const {
    QAccessibleInterface* iface = get();
    return iface ? iface->object() : nullptr;
}

// settle must hold a callable, because waits and actions call it unchecked. patience is the limit
// for waits that give none of their own.
Driver::Driver(std::function<void()> settle, std::chrono::milliseconds patience)
    : settle_(std::move(settle)), patience_(patience) {}

// Takes a fresh snapshot on each call, reading the name and text of the nodes it lists. Names and
// values in the result do not follow later changes.
std::vector<Node> Driver::nodes() const {
    std::vector<Node> out;
    // An open context menu is a layer of its window, listed with it.
    walk(QAccessible::queryAccessibleInterface(qApp), 0, out);
    return out;
}

// The name must match in full and in case; the result keeps the tree's order.
std::vector<Control> Driver::find_all(std::string_view name, std::vector<QAccessible::Role> roles) const {
    std::vector<Control> found;
    for (const auto& n : nodes())
        if (n.control.name == name && has_role(n.control.role, roles)) found.push_back(n.control);
    return found;
}

std::optional<Control> Driver::find(std::string_view name, std::vector<QAccessible::Role> roles) const {
    auto all = find_all(name, std::move(roles));
    if (all.empty()) return std::nullopt;
    return all.front();
}

// Polls find until it yields a control. On a timeout it returns a Control with id 0, which usable
// then rejects, so an action on it fails too instead of dereferencing null.
Control Driver::get(std::string_view name, std::vector<QAccessible::Role> roles) {
    std::optional<Control> found;
    // roles is copied into each find, not moved, because the next round and the failure message
    // need it again.
    const bool shown = const_cast<Driver*>(this)->wait_until([&] { return (found = find(name, roles)).has_value(); });
    if (!shown) {
        std::string wanted;
        for (auto r : roles) wanted += (wanted.empty() ? "" : " or ") + role_name(r);
        ADD_FAILURE() << "no " << wanted << " named \"" << name << "\" on the accessibility tree:\n" << tree();
        return {};
    }
    return *found;
}

// Tells a context menu's entry from others of the same name by climbing the parent widgets to one
// whose object name is "context-menu". An entry whose object is not a widget does not match. With
// several matches the last in tree order is returned.
Control Driver::menu_item(std::string_view name) {
    auto in_context_menu = [](const Control& c) {
        for (auto* w = qobject_cast<QWidget*>(c.object()); w; w = w->parentWidget())
            if (w->objectName() == QLatin1String("context-menu")) return true;
        return false;
    };
    std::optional<Control> found;
    const bool shown = wait_until([&] {
        for (const auto& c : find_all(name, {QAccessible::MenuItem}))
            if (in_context_menu(c)) found = c;
        return found.has_value();
    });
    if (!shown) ADD_FAILURE() << "no context-menu entry named \"" << name << "\" on the accessibility tree:\n" << tree();
    return found.value_or(Control{});
}

// Compares whole strings: "1/1" is not found in a label reading "11/11". Empty values are skipped,
// so an empty text can match only a node with an empty name.
bool Driver::shows(std::string_view text) const {
    for (const auto& n : nodes())
        if (n.control.name == text || (!n.value.empty() && n.value == text)) return true;
    return false;
}

// Separates a control that was never found (id 0) from one that has gone since. Callers
// dereference control.get() after it without a check, so no events may run between the two.
bool Driver::usable(const Control& control, std::string_view what) const {
    if (control.id == 0) {
        ADD_FAILURE() << what << ": no control";
        return false;
    }
    if (!control.get()) {
        ADD_FAILURE() << what << " \"" << control.name << "\": no such object (the control is gone)\n" << tree();
        return false;
    }
    return true;
}

namespace {

// Needs a control that usable has just accepted. True means that the action was offered and
// invoked; doAction reports no result, so the effect has to be checked separately.
bool do_action(const Control& control, const QString& action, std::string_view what) {
    auto* actions = control.get()->actionInterface();
    if (!actions || !actions->actionNames().contains(action)) {
        ADD_FAILURE() << what << " \"" << control.name << "\": it offers no " << utf8(action) << " action"
                      << (actions ? " (" + utf8(actions->actionNames().join(", ")) + ")" : std::string());
        return false;
    }
    actions->doAction(action);
    return true;
}

}  // namespace

// Checks for a disabled control before asking for the action, so the failure names that cause.
bool Driver::press(const Control& control) {
    if (!usable(control, "press")) return false;
    if (!enabled(control)) {
        ADD_FAILURE() << "press \"" << control.name << "\": it is disabled";
        return false;
    }
    // A menu title offers to show its menu instead.
    auto* actions = control.get()->actionInterface();
    // Show-menu is taken only when press is not offered. With neither on offer, press is requested
    // and do_action reports what the control does offer.
    const bool menu = actions && !actions->actionNames().contains(QAccessibleActionInterface::pressAction()) &&
                      actions->actionNames().contains(QAccessibleActionInterface::showMenuAction());
    const bool done = do_action(
        control, menu ? QAccessibleActionInterface::showMenuAction() : QAccessibleActionInterface::pressAction(), "press");
    // A button's press is an animated click: it is let go (and clicks) a
    // moment later.
    wait_until([&] {
        // Resolved anew in each round, as the click may destroy the control, for example a button
        // that closes its dialog. A control that is gone counts as released.
        QAccessibleInterface* iface = control.get();
        return !iface || !iface->state().pressed;
    });
    settle();
    return done;
}

// Does not wait for the state to change; after the settle, checked tells the new state.
bool Driver::toggle(const Control& control) {
    if (!usable(control, "toggle")) return false;
    const bool done = do_action(control, QAccessibleActionInterface::toggleAction(), "toggle");
    settle();
    return done;
}

// True means that the value was handed over. It is not read back, so use value to see what the
// control made of it.
bool Driver::set_value(const Control& control, double value) {
    if (!usable(control, "set the value of")) return false;
    auto* v = control.get()->valueInterface();
    if (!v) {
        ADD_FAILURE() << "set the value of \"" << control.name << "\": it has no value";
        return false;
    }
    v->setCurrentValue(value);
    settle();
    return true;
}

// A control without a value interface gives nullopt without a test failure; one that is missing or
// gone adds a failure as well.
std::optional<double> Driver::value(const Control& control) const {
    if (!usable(control, "read the value of")) return std::nullopt;
    auto* v = control.get()->valueInterface();
    if (!v) return std::nullopt;
    return v->currentValue().toDouble();
}

// Needs two interfaces: the editable one to replace the text, and the plain one for the length of
// the old text, which ends the replaced range. An empty text clears the field.
bool Driver::set_text(const Control& control, std::string_view text) {
    if (!usable(control, "set text of")) return false;
    QAccessibleInterface* iface = control.get();
    auto* editable = iface->editableTextInterface();
    auto* shown = iface->textInterface();
    if (!editable || !shown) {
        ADD_FAILURE() << "set text of \"" << control.name << "\": it is not an editable text";
        return false;
    }
    editable->replaceText(0, shown->characterCount(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    settle();
    return true;
}

std::vector<std::string> Driver::options(const Control& pick_list) const {
    std::vector<std::string> out;
    if (!usable(pick_list, "options of")) return out;
    // The combo box holds its drop-down list, whose items are the options.
    QAccessibleInterface* iface = pick_list.get();
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* list = iface->child(i);
        // Other children of the combo box are passed over, so that only list entries count as
        // options.
        if (!list || list->role() != QAccessible::List) continue;
        for (int k = 0; k < list->childCount(); ++k)
            if (QAccessibleInterface* item = list->child(k)) out.push_back(utf8(item->text(QAccessible::Name)));
    }
    return out;
}

// Works out how far the wanted option lies from the shown one, opens the list and sends that many
// arrow keys, then Return. Success means that the keys were sent, not that the choice was
// verified.
bool Driver::choose(const Control& pick_list, std::string_view option) {
    if (!usable(pick_list, "choose in")) return false;
    const auto names = options(pick_list);
    const auto wanted = std::find(names.begin(), names.end(), option);
    if (wanted == names.end()) {
        std::string listed;
        for (const auto& n : names) listed += "[" + n + "]";
        ADD_FAILURE() << "choose \"" << option << "\" in \"" << pick_list.name << "\": not an option " << listed;
        return false;
    }
    // Takes the control's name as it is now for the shown entry. pick_list.name dates from the
    // lookup and would be stale after an earlier choice.
    const auto current = std::find(names.begin(), names.end(), name(pick_list));
    if (!do_action(pick_list, QAccessibleActionInterface::pressAction(), "open")) return false;
    // The popup has to open and take the focus before focusWidget is read.
    settle();
    // The open list has the keyboard focus and starts at the shown entry
    // (at the top when none is shown).
    QWidget* list = QApplication::focusWidget();
    if (!list) {
        ADD_FAILURE() << "choose in \"" << pick_list.name << "\": the opened list has no focus";
        return false;
    }
    // With GET, POST, PUT and GET shown, choosing POST gives 1 - 0 = 1, one Down; from PUT to GET
    // it is 0 - 2 = -2, two Ups. With no shown entry the count starts at 0, hence the Home key.
    // Each key must move by one entry for this to land right.
    long steps = (wanted - names.begin()) - (current == names.end() ? 0 : current - names.begin());
    if (current == names.end()) QTest::keyClick(list, Qt::Key_Home);
    for (; steps > 0; --steps) QTest::keyClick(list, Qt::Key_Down);
    for (; steps < 0; ++steps) QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    return true;
}

// sendEvent delivers the event before it returns, so a local event object is enough. True means
// that it was sent, not that a menu opened; menu_item waits for the entries.
bool Driver::open_context_menu(const Control& control) {
    if (!usable(control, "open the context menu of")) return false;
    auto* widget = qobject_cast<QWidget*>(control.object());
    if (!widget) {
        ADD_FAILURE() << "open the context menu of \"" << control.name << "\": no widget";
        return false;
    }
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    settle();
    return true;
}

bool Driver::focus(const Control& control) {
    if (!usable(control, "focus")) return false;
    const bool done = do_action(control, QAccessibleActionInterface::setFocusAction(), "focus");
    settle();
    return done;
}

// Asks the application for its focus widget instead of searching the tree. Empty also when the
// focused control has no name.
std::string Driver::focused_name() const {
    QWidget* w = QApplication::focusWidget();
    QAccessibleInterface* iface = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return iface ? utf8(iface->text(QAccessible::Name)) : std::string();
}

// The focus is looked up on each call, since the key before may have moved it.
void Driver::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    if (!target) {
        ADD_FAILURE() << "press a key: nothing has the keyboard focus";
        return;
    }
    QTest::keyClick(target, key, modifiers);
    settle();
}

// The whole text goes to the widget focused at the start, with one settle after the last
// character. The search test uses this to type faster than the search runs.
void Driver::type(std::string_view text) {
    QWidget* target = QApplication::focusWidget();
    if (!target) {
        ADD_FAILURE() << "type \"" << text << "\": nothing has the keyboard focus";
        return;
    }
    QTest::keyClicks(target, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    settle();
}

std::string Driver::text(const Control& control) const {
    if (!usable(control, "read")) return {};
    QAccessibleInterface* iface = control.get();
    // Tests for the interface, not for empty text, so that an empty field reads as empty and does
    // not fall back to the Value text.
    if (iface->textInterface()) return text_of(iface);
    return utf8(iface->text(QAccessible::Value));
}

// Adds no failure for a control that is gone, and neither do checked, enabled and focused, which
// suits them to polling. Their false can therefore also mean that the control no longer exists.
std::string Driver::name(const Control& control) const {
    QAccessibleInterface* iface = control.get();
    return iface ? utf8(iface->text(QAccessible::Name)) : std::string();
}

bool Driver::checked(const Control& control) const {
    QAccessibleInterface* iface = control.get();
    return iface && iface->state().checked;
}

bool Driver::enabled(const Control& control) const {
    QAccessibleInterface* iface = control.get();
    return iface && !iface->state().disabled;
}

bool Driver::focused(const Control& control) const {
    QAccessibleInterface* iface = control.get();
    return iface && iface->state().focused;
}

// -1 stands for no caret: either the control is unusable, which adds a failure, or it has no text
// interface, which does not.
int Driver::cursor(const Control& control) const {
    if (!usable(control, "read the caret of")) return -1;
    auto* t = control.get()->textInterface();
    return t ? t->cursorPosition() : -1;
}

// Reads the first selection only. The second offset lies just past the last character, so second -
// first is the length: 9 for a selected "item-3000".
std::optional<std::pair<int, int>> Driver::selection(const Control& control) const {
    if (!usable(control, "read the selection of")) return std::nullopt;
    auto* t = control.get()->textInterface();
    if (!t || t->selectionCount() == 0) return std::nullopt;
    int start = 0, end = 0;
    t->selection(0, &start, &end);
    return std::pair{start, end};
}

QRect Driver::extent(const Control& control) const {
    if (!usable(control, "locate")) return {};
    return control.get()->rect();
}

// Gives an empty rectangle, without a failure, for a control that has no text interface.
QRect Driver::character_extent(const Control& control, int offset) const {
    if (!usable(control, "locate a character of")) return {};
    auto* t = control.get()->textInterface();
    return t ? t->characterRect(offset) : QRect();
}

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// one that already holds returns without settling. A condition that adds test failures does so in
// each round; find and shows add none.
bool Driver::wait_until(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit) {
    const auto end = std::chrono::steady_clock::now() + limit.value_or(patience_);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        settle();
        // Keeps the loop from spinning and gives background threads time to finish their work.
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Indents by two spaces per depth. Values are left out when empty or equal to the name, and cut to
// 80 bytes.
std::string Driver::tree() const {
    std::string out;
    for (const auto& n : nodes()) {
        out += std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + role_name(n.control.role) + " \"" +
               n.control.name + "\"";
        if (!n.value.empty() && n.value != n.control.name) out += " = \"" + n.value.substr(0, 80) + "\"";
        out += '\n';
        // Tested after a whole line is added, so the listing can pass 20000 bytes by the rest of
        // that line before it is cut off.
        if (out.size() > 20000) return out + "...\n";
    }
    return out;
}

// Only layout requests are delivered before the picture, so other pending events stay queued;
// callers settle first if they need those.
void Driver::screenshot(QWidget* window, const std::string& name) {
    // The picture of the next frame: layouts that a change asked for run
    // first (each may ask its parent's in turn).
    for (int i = 0; i < 32; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
    // An existing directory is no error; a failure to create one throws.
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string()))) << path;
}

}  // namespace corvane_test::a11y

#include "ui/qt/context_menus.hpp"

#include <algorithm>
#include <cstddef>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

#include "ui/qt/renderer.hpp"
#include "ui/qt/widgets.hpp"

namespace corvane_client::ui::qt {

namespace {

// A context menu: a layer of the window, "popup menu" to assistive
// technology.
class MenuWidget : public QWidget {
public:
    explicit MenuWidget(QWidget* parent) : QWidget(parent) {}
};

bool inside_menu(const QWidget* w) {
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (dynamic_cast<const MenuWidget*>(p)) return true;
    return false;
}

// An entry of a context menu: a menu item to assistive technology (a
// screen reader announces it as one), pressed as the button it is.
class MenuEntryAccessible : public QAccessibleWidget {
public:
    explicit MenuEntryAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::MenuItem) {}
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action != pressAction()) return QAccessibleWidget::doAction(action);
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled()) button->click();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        return s;
    }
};

QAccessibleInterface* menu_accessible(const QString&, QObject* object) {
    if (auto* menu = dynamic_cast<MenuWidget*>(object)) return new QAccessibleWidget(menu, QAccessible::PopupMenu);
    if (auto* entry = dynamic_cast<ButtonWidget*>(object); entry && inside_menu(entry)) return new MenuEntryAccessible(entry);
    return nullptr;
}

// The entries of a menu built before it was placed in the menu were read
// as buttons: they are read again, as menu items.
void announce_menu_entries(QWidget* menu) {
    for (auto* entry : menu->findChildren<ButtonWidget*>()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(entry);
        if (!face || face->role() == QAccessible::MenuItem) continue;
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        QAccessible::queryAccessibleInterface(entry);
    }
}

// The entries of an open menu that take the focus, in its focus order (the
// window's focus chain is a ring of the window and what it holds).
std::vector<QWidget*> menu_entries(QWidget* menu) {
    std::vector<QWidget*> entries;
    for (QWidget* w = menu->nextInFocusChain(); w && w != menu; w = w->nextInFocusChain())
        if (menu->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            entries.push_back(w);
    return entries;
}

}  // namespace

// Watches the application while a menu is open: gives the menu its keys,
// and closes it on a click elsewhere or when its window goes inactive.
class MenuWatch : public QObject {
public:
    explicit MenuWatch(ContextMenus* menus) : menus_(menus) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        QWidget* menu = menus_->popup_.data();
        if (!menu || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        const bool inside = w == menu || menu->isAncestorOf(w);
        switch (e->type()) {
            case QEvent::KeyPress:
                // Once, for the widget with the focus (a key the widget
                // leaves goes on to its parents).
                return inside && w == QApplication::focusWidget() && menus_->key(static_cast<QKeyEvent*>(e));
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (!inside) menus_->close(false);
                return false;
            case QEvent::WindowDeactivate:
                if (w == menu->window()) menus_->close(false);
                return false;
            default: return false;
        }
    }

private:
    ContextMenus* menus_;
};

ContextMenus::ContextMenus(float default_text_size) : default_text_size_(default_text_size) {}

ContextMenus::~ContextMenus() {
    if (focus_connection_) QObject::disconnect(focus_connection_);
    watch_.reset();
    popup_renderer_.reset();
    if (popup_) delete popup_.data();
    for (auto& [renderer, widget] : closed_) {
        renderer.reset();
        if (widget) delete widget.data();
    }
}

void ContextMenus::open(QWidget* target, QWidget* fallback, const std::function<NodePtr()>& build,
                        const Theme& theme, const QPoint& at, std::function<void(AnyMsg)> pick) {
    QWidget* window = target ? target->window() : fallback->window();
    // The previous menu goes first, and the focus goes back where it was
    // before that one.
    if (popup_) close(true);
    static const bool factory = [] {
        QAccessible::installFactory(menu_accessible);
        return true;
    }();
    (void)factory;
    auto* menu = new MenuWidget(window);
    menu->setObjectName(QStringLiteral("context-menu"));
    // Named for the control it belongs to (a row: its first named button).
    if (target) {
        QString name = target->accessibleName();
        for (auto* b : target->findChildren<QAbstractButton*>())
            if (name.isEmpty()) name = b->accessibleName();
        menu->setAccessibleName(name);
    }
    popup_ = menu;
    focus_before_ = QApplication::focusWidget();
    popup_renderer_ = std::make_unique<Renderer>(menu, default_text_size_);
    popup_renderer_->set_message_sink([this, pick = std::move(pick)](AnyMsg m) {
        // The focus goes back first: what the entry does may move it on
        // (a rename field takes it).
        close(true);
        pick(std::move(m));
    });
    popup_renderer_->render(build(), theme);
    announce_menu_entries(menu);
    menu->adjustSize();
    // At the pointer, kept inside the window.
    QPoint place = window->mapFromGlobal(at);
    place.setX(std::clamp(place.x(), 0, std::max(0, window->width() - menu->width())));
    place.setY(std::clamp(place.y(), 0, std::max(0, window->height() - menu->height())));
    menu->move(place);
    menu->raise();
    menu->show();
    if (!watch_) watch_ = std::make_unique<MenuWatch>(this);
    qApp->installEventFilter(watch_.get());
    // The focus leaving the menu (a click elsewhere, a window that takes
    // it) closes it.
    focus_connection_ = QObject::connect(qApp, &QApplication::focusChanged, watch_.get(), [this](QWidget*, QWidget* now) {
        if (popup_ && now && now != popup_.data() && !popup_->isAncestorOf(now)) close(false);
    });
    // The keyboard is the menu's while it is open: its first entry takes
    // the focus, which also tells a screen reader what the menu offers.
    if (const auto entries = menu_entries(menu); !entries.empty()) entries.front()->setFocus(Qt::PopupFocusReason);
}

void ContextMenus::close(bool restore_focus) {
    if (!popup_) return;
    QPointer<QWidget> menu = popup_;
    popup_ = nullptr;
    if (focus_connection_) QObject::disconnect(focus_connection_);
    if (watch_) qApp->removeEventFilter(watch_.get());
    QWidget* focus = QApplication::focusWidget();
    const bool focus_in_menu = focus && (focus == menu.data() || menu->isAncestorOf(focus));
    if (restore_focus && focus_in_menu && focus_before_ && focus_before_->isVisible())
        focus_before_->setFocus(Qt::PopupFocusReason);
    focus_before_ = nullptr;
    menu->hide();
    // The menu's own handlers may still be running (an entry was pressed):
    // its renderer and widgets go right after them.
    closed_.emplace_back(std::move(popup_renderer_), menu);
    QTimer::singleShot(0, &context_, [this] {
        auto closed = std::move(closed_);
        closed_.clear();
        for (auto& [renderer, widget] : closed) {
            renderer.reset();
            if (widget) delete widget.data();
        }
    });
}

// Up and Down (and Tab and Shift+Tab) move between the entries, round the
// ends as menus do; Return and Enter press the one with the focus (Space
// does, as on every button); Escape closes the menu.
bool ContextMenus::key(QKeyEvent* key) {
    if (!popup_) return false;
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const auto entries = menu_entries(popup_.data());
            if (entries.empty()) return false;
            const bool down = key->key() == Qt::Key_Down ||
                              (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            const auto at = std::find(entries.begin(), entries.end(), QApplication::focusWidget());
            const std::size_t n = entries.size();
            std::size_t next = down ? 0 : n - 1;
            if (at != entries.end()) next = (static_cast<std::size_t>(at - entries.begin()) + (down ? 1 : n - 1)) % n;
            entries[next]->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* entry = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                entry && popup_->isAncestorOf(entry) && entry->isEnabled()) {
                entry->click();
                return true;
            }
            return false;
        case Qt::Key_Escape:
            close(true);
            return true;
        default: return false;
    }
}

}  // namespace corvane_client::ui::qt

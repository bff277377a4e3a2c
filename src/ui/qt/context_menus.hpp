// The context menus of a renderer's tree: one open at a time, as a layer
// over the window (so that it is one of the window's children on the
// accessibility tree, a "popup menu" whose entries are menu items), drawn
// by a renderer of its own.
//
// While a menu is open the keyboard is its own: its first entry takes the
// focus, Up and Down (Tab and Shift+Tab) go round its entries, Return and
// Enter press one, Escape closes it. A click elsewhere, the focus leaving
// it or its window going inactive closes it too. A pressed entry closes
// the menu, the focus going back where it was, before its message goes on.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "ui/theme/theme.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/qt/namespaces.hpp"

class QKeyEvent;

namespace corvane_client::ui::qt {

class Renderer;
class MenuWatch;

class ContextMenus {
public:
    explicit ContextMenus(float default_text_size);
    ~ContextMenus();
    ContextMenus(const ContextMenus&) = delete;
    ContextMenus& operator=(const ContextMenus&) = delete;

    // Opens the menu `build` makes for `target` (its window's layer, or
    // `fallback`'s window's without one) at the global point `at`; the
    // message of a pressed entry goes to `pick` once the menu is closed.
    void open(QWidget* target, QWidget* fallback, const std::function<NodePtr()>& build, const Theme& theme,
              const QPoint& at, std::function<void(AnyMsg)> pick);
    void close(bool restore_focus);

private:
    friend class MenuWatch;
    bool key(QKeyEvent* key);

    float default_text_size_;
    QPointer<QWidget> popup_;
    std::unique_ptr<Renderer> popup_renderer_;
    QPointer<QWidget> focus_before_;  // the control that had the keyboard before the menu opened
    std::unique_ptr<MenuWatch> watch_;
    QMetaObject::Connection focus_connection_;
    // Closed menus, deleted once the handlers running in them returned.
    std::vector<std::pair<std::unique_ptr<Renderer>, QPointer<QWidget>>> closed_;
    QObject context_;  // of the deferred deletions
};

}  // namespace corvane_client::ui::qt

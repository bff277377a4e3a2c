// What adds to its child's widget: a map of the child's messages, a
// tooltip, a context menu, and a sensor that sends a message when its
// content is first shown.
#include <string_view>

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"

namespace corvane_client::ui::qt {

namespace {

class DecoratorPart : public KindPart {
public:
    void patch(Renderer::Impl& r, Rec& rec, const Node& node) final {
        QWidget* before = rec.children.empty() ? nullptr : rec.children.front()->widget;
        rec.widget = r.reconcile_only_child(rec, node.children.front(), tooltip_of(node)).widget;
        decorate(r, rec, node, before);
    }

protected:
    // The tooltip that names an icon-only control inside.
    virtual std::string_view tooltip_of(const Node&) const { return {}; }
    // With the widget shown before this render (null for a new record).
    virtual void decorate(Renderer::Impl&, Rec&, const Node&, QWidget*) {}
};

// Messages of the child go up in the parent's type (Renderer::Impl::emit_from).
class MapPart final : public DecoratorPart {};

class TooltipPart final : public DecoratorPart {
protected:
    std::string_view tooltip_of(const Node& node) const override { return node.text; }
    void decorate(Renderer::Impl& r, Rec& rec, const Node& node, QWidget* before) override {
        if (text_.update(node.text) || before != rec.widget) {
            rec.widget->setToolTip(to_qstring(node.text));
            ++r.stats.property_sets;
        }
    }

private:
    Given<std::string> text_;
};

class ContextMenuPart final : public DecoratorPart {
public:
    void forget(Renderer::Impl&, Rec&) override {
        if (connection_) QObject::disconnect(connection_);
    }

protected:
    void decorate(Renderer::Impl& r, Rec& rec, const Node&, QWidget*) override {
        QWidget* w = rec.widget;
        if (target_ == w) return;
        if (connection_) QObject::disconnect(connection_);
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connection_ = QObject::connect(w, &QWidget::customContextMenuRequested, rec.context(),
                                       [&r, at = &rec](const QPoint& pos) { open(r, *at, at->widget->mapToGlobal(pos)); });
        target_ = w;
    }

private:
    static void open(Renderer::Impl& r, Rec& rec, const QPoint& global) {
        if (!rec.node || !rec.node->menu) return;
        QPointer<QObject> guard = rec.context();
        Rec* at = &rec;
        r.menus->open(
            rec.widget, r.host, [at] { return at->node->menu(); }, r.theme, global,
            [&r, guard, at](AnyMsg m) {
                if (guard) r.emit_from(at, std::move(m));
            });
    }

    QWidget* target_ = nullptr;  // the widget whose right-click opens the menu
    QMetaObject::Connection connection_;
};

// Fires on the first show or paint of its content, once the events of the
// render have run.
class SensorPart final : public DecoratorPart {
public:
    bool event(Renderer::Impl& r, Rec& rec, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Paint) {
            if (!fired_) QTimer::singleShot(0, rec.context(), [this, &r, at = &rec] { fire(r, *at); });
        }
        return false;
    }

protected:
    void decorate(Renderer::Impl& r, Rec& rec, const Node&, QWidget* before) override {
        QWidget* w = rec.widget;
        if (before != w) {
            if (before) r.unwatch(before, &rec);
            r.watch(w, &rec);
        }
        if (!fired_ && w->isVisible()) QTimer::singleShot(0, rec.context(), [this, &r, at = &rec] { fire(r, *at); });
    }

private:
    void fire(Renderer::Impl& r, Rec& rec) {
        if (fired_ || !rec.node->on_press) return;
        if (!rec.widget || !rec.widget->isVisible()) return;
        fired_ = true;
        r.emit_from(&rec, *rec.node->on_press);
    }

    bool fired_ = false;
};

}  // namespace

std::unique_ptr<KindPart> make_decorator_part(Kind kind) {
    switch (kind) {
        case Kind::Tooltip: return std::make_unique<TooltipPart>();
        case Kind::ContextMenu: return std::make_unique<ContextMenuPart>();
        case Kind::Sensor: return std::make_unique<SensorPart>();
        default: return std::make_unique<MapPart>();
    }
}

}  // namespace corvane_client::ui::qt

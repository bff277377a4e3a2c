// Scrollable areas: they report every scroll, and keep a descendant the
// view names in view.
#include <cmath>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

QPoint offsets(const QScrollArea* area) {
    return QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

class ScrollablePart final : public KindPart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* area = new ScrollAreaWidget();
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
        area->setAutoFillBackground(false);
        for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
            QObject::connect(bar, &QScrollBar::valueChanged, rec.context(), [&r, at = &rec] { report_scroll(r, *at); });
            QObject::connect(bar, &QScrollBar::rangeChanged, rec.context(), [&r, at = &rec] { report_scroll(r, *at); });
        }
        r.watch(area->viewport(), &rec);
        viewport_ = area->viewport();
        // A kept control that grows (a tab whose title lengthens as its
        // URL is typed) stays in view.
        area->on_content_resized([this, at = &rec] {
            if (!kept_in_view_.empty()) reveal_later(*at);
        });
        return area;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* area = static_cast<ScrollAreaWidget*>(rec.widget);
        area->set_focus_mark(focus_mark_style(r.theme));
        Rec& content = r.reconcile_only_child(rec, node.children.front());
        if (area->widget() != content.widget) {
            // The record deletes a replaced content, not the area.
            if (area->widget()) area->takeWidget();
            area->setWidget(content.widget);
            // After setWidget, which turns the filling on: the content
            // shows what lies behind the area, as every other widget does
            // (filled, it kept the colours of the theme it was made in).
            content.widget->setAutoFillBackground(false);
            content.widget->show();
        }
        if (kept_in_view_ != node.keep_in_view) {
            kept_in_view_ = node.keep_in_view;
            if (!kept_in_view_.empty()) reveal_later(rec);
            ++r.stats.property_sets;
        }
        const auto h = node.direction == ScrollDirection::Vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
        const auto v = node.direction == ScrollDirection::Horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
        if (area->horizontalScrollBarPolicy() != h) area->setHorizontalScrollBarPolicy(h);
        if (area->verticalScrollBarPolicy() != v) area->setVerticalScrollBarPolicy(v);
        if (node.scrollbar_width > 0) {
            const QString sheet = QStringLiteral("QScrollBar:horizontal { height: %1px; margin: 0px; } "
                                                 "QScrollBar:vertical { width: %1px; margin: 0px; }")
                                      .arg(std::lround(node.scrollbar_width));
            if (bar_sheet_.update(sheet)) {
                area->horizontalScrollBar()->setStyleSheet(sheet);
                area->verticalScrollBar()->setStyleSheet(sheet);
                ++r.stats.style_sets;
            }
        }
    }

    // A narrower window can push the kept descendant out of view.
    bool event(Renderer::Impl&, Rec& rec, QEvent* event) override {
        if (event->type() == QEvent::Resize && !kept_in_view_.empty()) reveal_later(rec);
        return false;
    }

    void forget(Renderer::Impl& r, Rec& rec) override {
        if (viewport_) r.unwatch(viewport_, &rec);
    }

private:
    static void report_scroll(Renderer::Impl& r, Rec& rec) {
        if (!rec.node || !rec.node->on_scroll) return;
        auto* area = static_cast<QScrollArea*>(rec.widget);
        Viewport v;
        v.offset_x = static_cast<float>(area->horizontalScrollBar()->value());
        v.offset_y = static_cast<float>(area->verticalScrollBar()->value());
        if (QWidget* content = area->widget()) {
            v.content_width = static_cast<float>(content->width());
            v.content_height = static_cast<float>(content->height());
        }
        v.width = static_cast<float>(area->viewport()->width());
        v.height = static_cast<float>(area->viewport()->height());
        r.emit_from(&rec, rec.node->on_scroll(v));
    }

    // Scrolls the area, as little as it takes, so that the descendant it
    // keeps in view is seen, once the render's layout is done.
    void reveal_later(Rec& rec) {
        if (reveal_pending_) return;
        reveal_pending_ = true;
        QTimer::singleShot(0, rec.context(), [this, at = &rec, from = offsets(static_cast<QScrollArea*>(rec.widget))] {
            reveal_pending_ = false;
            auto* area = static_cast<QScrollArea*>(at->widget);
            if (kept_in_view_.empty() || !area->widget()) return;
            // The area was scrolled since the render (by the user, whose
            // scroll is not undone).
            if (offsets(area) != from) return;
            QWidget* target = area->widget()->findChild<QWidget*>(to_qstring(kept_in_view_));
            if (!target) return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area->ensureWidgetVisible(target, 8, 0);
        });
    }

    QWidget* viewport_ = nullptr;  // watched too
    std::string kept_in_view_;     // the id of the descendant kept in view
    bool reveal_pending_ = false;
    Given<QString> bar_sheet_;
};

}  // namespace

std::unique_ptr<KindPart> make_scrollable_part() { return std::make_unique<ScrollablePart>(); }

}  // namespace corvane_client::ui::qt

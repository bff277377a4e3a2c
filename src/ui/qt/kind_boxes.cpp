// The boxes that lay out other elements: columns and rows, wrapping rows,
// layered stacks, containers, empty space and responsive regions.
#include <cmath>
#include <optional>
#include <vector>

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/qt/kind_parts.hpp"
#include "ui/qt/widgets.hpp"

namespace corvane_client::ui::qt {

namespace {

// A widget that draws nothing of its own: what lies behind it shows.
template <class W>
W* see_through(W* w) {
    // The tag is a dynamic property on the widget itself, and the pointer comes back with its
    // concrete type so that callers can go on using W's own methods.
    w->setProperty("corvane_transparent", true);
    return w;
}

// Rounds to the nearest whole pixel, halves away from zero: 7.5 becomes 8 and 7.4 becomes 7.
int spacing_of(const Node& node) { return static_cast<int>(std::lround(node.spacing)); }

// A column or a row.
class LinePart final : public KindPart {
public:
    // The direction is fixed for the life of the part, because create() chooses the layout class
    // from it and patch() places the children by it.
    explicit LinePart(bool vertical) : vertical_(vertical) {}

    QWidget* create(Renderer::Impl&, Rec&) override {
        auto* w = see_through(new QWidget());
        // The cast gives both branches one pointer type. Passing w installs the layout on the
        // widget, which is where patch() finds it again.
        auto* l = vertical_ ? static_cast<QBoxLayout*>(new QVBoxLayout(w)) : new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        // Clears the gaps that Qt would otherwise take from the style, so that only the node's own
        // values show.
        l->setSpacing(0);
        return w;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* l = static_cast<QBoxLayout*>(rec.widget->layout());
        if (margins_.update(margins_of(node.padding))) {
            l->setContentsMargins(margins_.value());
            ++r.stats.property_sets;
        }
        if (spacing_.update(spacing_of(node))) {
            l->setSpacing(spacing_.value());
            ++r.stats.property_sets;
        }
        // The children are reconciled first, since the placing works on the widgets held in
        // rec.children.
        r.patch_children(rec, node);
        r.place_in_box(l, rec, vertical_);
    }

private:
    bool vertical_;
    Given<QMargins> margins_;
    Given<int> spacing_;
};

class WrapRowPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override {
        auto* w = see_through(new QWidget());
        new FlowLayout(w);
        return w;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* l = static_cast<FlowLayout*>(rec.widget->layout());
        if (spacing_.update(spacing_of(node))) l->set_spacing(spacing_.value());
        l->set_center_vertically(node.align_y == Align::Center);
        if (margins_.update(margins_of(node.padding))) l->setContentsMargins(margins_.value());
        r.patch_children(rec, node);
        // Compares the layout with the children by count and then by position, so an unchanged row
        // is not laid out anew. Going from A, B, C to A, C, B keeps the count at 3 but differs at
        // index 1, which leads to a full refill.
        bool same = l->count() == static_cast<int>(rec.children.size());
        for (int i = 0; same && i < l->count(); ++i)
            same = l->itemAt(i)->widget() == rec.children[static_cast<std::size_t>(i)]->widget;
        if (same) return;
        while (QLayoutItem* item = l->takeAt(0)) delete item;
        // The loop above deleted the layout items only; the widgets live on in rec.children and
        // are added again in child order.
        for (auto& c : rec.children) {
            l->addWidget(c->widget);
            // Qt hides a widget when it gets a new parent, so one that has just joined the row
            // must be shown explicitly.
            c->widget->show();
        }
        stack_in_order(rec.children);
        ++r.stats.property_sets;
    }

private:
    Given<QMargins> margins_;
    Given<int> spacing_;
};

class StackPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override { return see_through(new StackWidget()); }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        r.patch_children(rec, node);
        // Collected afresh on each patch, in child order, and handed over as a whole, so added,
        // removed and moved layers need no separate handling.
        std::vector<QWidget*> layers;
        for (auto& c : rec.children) layers.push_back(c->widget);
        static_cast<StackWidget*>(rec.widget)->set_layers(layers);
    }
};

class ContainerPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override {
        auto* box = see_through(new BoxWidget());
        auto* l = new BoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        return box;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* box = static_cast<BoxWidget*>(rec.widget);
        ContainerStyle style;
        // A node that holds no ContainerStyleFn gets a default ContainerStyle, which also clears a
        // style set by an earlier patch.
        if (auto* fn = std::get_if<ContainerStyleFn>(&node.style)) style = (*fn)(r.theme);
        if (box->set_style(style)) ++r.stats.style_sets;
        if (margins_.update(margins_of(node.padding))) {
            box->layout()->setContentsMargins(margins_.value());
            ++r.stats.property_sets;
        }
        // The node must have at least one child, as front() is undefined on an empty list.
        Rec& content = r.reconcile_only_child(rec, node.children.front());
        const Node& child = shown(*node.children.front());
        // In a Qt layout an aligned item keeps its own size, while one without a flag stretches
        // over its cell. Each axis therefore gets a flag only if the child does not fill it: full
        // width with a fixed height yields the vertical flag alone.
        Qt::Alignment align;
        const bool fills_width = fills(effective_length(child, true));
        if (!fills_width) align |= horizontal(node.align_x);
        if (!fills(effective_length(child, false))) align |= vertical_align_of(node.align_y);
        r.place_single(box->layout(), content, align);
        // A child that fills up to a maximum width is placed by the
        // alignment in the room beyond it (a centred column at most 720 wide).
        static_cast<BoxLayout*>(box->layout())
            ->set_fill_alignment(fills_width && std::isfinite(child.max_width) ? horizontal(node.align_x)
                                                                               : Qt::Alignment());
    }

private:
    Given<QMargins> margins_;
};

class SpacePart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override { return see_through(new QWidget()); }
    void patch(Renderer::Impl&, Rec&, const Node&) override {}
};

// Built again from the size it is given, whenever that size changes (once
// the events of the resize have run).
class ResponsivePart final : public KindPart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        // The lambda keeps the address of the Rec, so the Rec must not move while the widget
        // lives. A burst of resizes to 300, 310 and 320 queues a single relayout, which reads the
        // size when it runs and so builds for 320.
        auto* w = new ResponsiveWidget([this, &r, at = &rec](Size size) {
            if (laid_out_ && *laid_out_ == size) return;
            if (relayout_pending_) return;
            relayout_pending_ = true;
            // The context object ties the queued call to its lifetime: Qt drops the call if that
            // object is destroyed first.
            QTimer::singleShot(0, at->context(), [this, &r, at] {
                // Cleared before the relayout, so that a resize caused by the new content can
                // queue another pass.
                relayout_pending_ = false;
                relayout(r, *at);
            });
        });
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        return w;
    }

    // Runs even at an unchanged size, because the new node may bring a different layout function.
    void patch(Renderer::Impl& r, Rec& rec, const Node&) override { relayout(r, rec); }

private:
    void relayout(Renderer::Impl& r, Rec& rec) {
        if (!rec.node || !rec.node->layout) return;
        auto* region = static_cast<ResponsiveWidget*>(rec.widget);
        const Size size = region->current_size();
        // Noted before the content is built, so that a report of this same size during the build
        // is ignored.
        laid_out_ = size;
        NodePtr content = rec.node->layout(size);
        // A count rather than a flag, since a region inside this content runs relayout() too and
        // must not end the outer one. Pending work is delivered after this level's decrement.
        ++r.rendering;
        Rec& child = r.reconcile_only_child(rec, content);
        r.place_single(region->layout(), child, Qt::Alignment());
        --r.rendering;
        r.deliver_pending();
    }

    std::optional<Size> laid_out_;
    bool relayout_pending_ = false;
};

}  // namespace

std::unique_ptr<KindPart> make_box_part(Kind kind) {
    switch (kind) {
        case Kind::Column: return std::make_unique<LinePart>(true);
        case Kind::Row: return std::make_unique<LinePart>(false);
        case Kind::WrapRow: return std::make_unique<WrapRowPart>();
        case Kind::Stack: return std::make_unique<StackPart>();
        case Kind::Container: return std::make_unique<ContainerPart>();
        case Kind::Responsive: return std::make_unique<ResponsivePart>();
        default: return std::make_unique<SpacePart>();
    }
}

}  // namespace corvane_client::ui::qt

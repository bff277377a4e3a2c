/*
 * Keeps a tree of records, each tied to a node and a widget, in step with the node tree given to
 * each render. reconcile either patches a record that still matches or destroys it and builds
 * another, and the kind's part does the work particular to that kind. Signals and filtered events
 * travel the other way: emit_from passes a message up through the Map records and deliver hands it
 * to the sink. While the rendering counter is above zero, messages wait in pending and are
 * delivered once the pass is over.
 */
#include "ui/qt/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QBoxLayout>
#include <QEvent>
#include <QPalette>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/renderer_impl.hpp"
#include "ui/qt/widgets.hpp"

namespace corvane_client::ui::qt {

namespace {

// One filter object serves every watched widget and finds the records through the Impl. Returning
// true stops the event before the widget sees it.
class Filter : public QObject {
public:
    explicit Filter(Renderer::Impl* impl) : impl_(impl) {}
    bool eventFilter(QObject* o, QEvent* e) override { return impl_->filter_event(o, e) || QObject::eventFilter(o, e); }

private:
    Renderer::Impl* impl_;
};

// The controls of the renderer's tree that take the keyboard by Tab, in
// the order of the tree (the order they are laid out and read in).
void collect_focus_stops(const Rec& rec, std::vector<QWidget*>& out) {
    // Records that do not own their widget are passed over, so a decorator does not list its
    // child's widget a second time.
    if (rec.owns_widget && rec.widget && (rec.widget->focusPolicy() & Qt::TabFocus)) out.push_back(rec.widget);
    for (const auto& child : rec.children) collect_focus_stops(*child, out);
}

}  // namespace

std::unique_ptr<KindPart> make_part(Kind kind) {
    switch (kind) {
        case Kind::Column:
        case Kind::Row:
        case Kind::WrapRow:
        case Kind::Stack:
        case Kind::Container:
        case Kind::Space:
        case Kind::Responsive: return make_box_part(kind);
        case Kind::Text:
        case Kind::Icon:
        case Kind::Image: return make_label_part(kind);
        case Kind::Button: return make_button_part();
        case Kind::Checkbox:
        case Kind::Toggler: return make_toggle_part(kind);
        case Kind::TextInput: return make_text_input_part();
        case Kind::TextEditor: return make_text_editor_part();
        case Kind::PickList:
        case Kind::TabBar: return make_choice_part(kind);
        case Kind::Scrollable: return make_scrollable_part();
        case Kind::Rule:
        case Kind::Spinner:
        case Kind::ProgressBar: return make_indicator_part(kind);
        case Kind::Map:
        case Kind::Tooltip:
        case Kind::ContextMenu:
        case Kind::Sensor: break;
    }
    // Decorator kinds leave the switch with break and end here.
    return make_decorator_part(kind);
}

Renderer::Impl::Impl(QWidget* h, float text_size)
    : host(h),
      host_layout(new QVBoxLayout(h)),
      default_text_size(text_size),
      filter(std::make_unique<Filter>(this)),
      menus(std::make_unique<ContextMenus>(text_size)) {
    host_layout->setContentsMargins(0, 0, 0, 0);
    host_layout->setSpacing(0);
}

Renderer::Impl::~Impl() {
    // The menus go first, and the tree is destroyed in the body because forget and destroy still
    // use the watch table, the filter and the counters, which are members.
    menus.reset();
    if (root) destroy(std::move(root));
}

// ---- messages ----------------------------------------------------------------

void Renderer::Impl::emit_from(Rec* rec, AnyMsg message) {
    // Walks from the record to the root, so the innermost Map is applied first: a button under Map
    // A, itself under Map B, delivers B(A(message)). A Map record that emits applies its own
    // mapper too.
    for (Rec* r = rec; r; r = r->parent)
        if (r->kind == Kind::Map) message = r->node->mapper(std::move(message));
    deliver(std::move(message));
}

void Renderer::Impl::deliver(AnyMsg message) {
    // A widget can signal while it is being patched. The message waits, so that no handler runs
    // while the records are half updated.
    if (rendering > 0) {
        pending.push_back(std::move(message));
        return;
    }
    // Without a sink the message is dropped.
    if (sink) sink(std::move(message));
}

void Renderer::Impl::deliver_pending() {
    if (rendering > 0) return;
    // The queue is moved out before the loop, because a sink may start a render that appends to
    // pending, and that would invalidate an iteration over it.
    auto queued = std::move(pending);
    pending.clear();
    for (auto& m : queued) deliver(std::move(m));
}

void Renderer::Impl::restore_value(Rec& rec) {
    // Called from inside the widget's own change signal, so the old value is written on a later
    // turn of the event loop. The record's context cancels the call if the record is gone by then.
    QTimer::singleShot(0, rec.context(), [r = &rec] {
        const Syncing own(*r);
        r->part->restore(*r);
    });
}

// ---- event filter ---------------------------------------------------------------

void Renderer::Impl::watch(QObject* object, Rec* rec) {
    // Several records may watch one object. The filter is installed for the first of them only,
    // and a record that is already listed is not added again.
    auto& recs = watched[object];
    if (std::find(recs.begin(), recs.end(), rec) != recs.end()) return;
    if (recs.empty()) object->installEventFilter(filter.get());
    recs.push_back(rec);
}

// Does nothing for an object that is not watched, which lets forget call it for every record with
// a widget. The filter comes off with the last record.
void Renderer::Impl::unwatch(QObject* object, Rec* rec) {
    auto it = watched.find(object);
    if (it == watched.end()) return;
    std::erase(it->second, rec);
    if (it->second.empty()) {
        object->removeEventFilter(filter.get());
        watched.erase(it);
    }
}

bool Renderer::Impl::filter_event(QObject* object, QEvent* event) {
    auto it = watched.find(object);
    if (it == watched.end()) return false;
    // A copy, because a part's handler may watch or unwatch and so change the list, or the table
    // that holds it, during the loop. The first part that returns true ends it.
    const auto recs = it->second;
    for (Rec* rec : recs)
        if (rec->part->event(*this, *rec, event)) return true;
    return false;
}

// ---- records ----------------------------------------------------------------------

std::unique_ptr<Rec> Renderer::Impl::reconcile(std::unique_ptr<Rec> old, const NodePtr& node, Rec* parent,
                                               std::string_view tooltip) {
    // Kind and key must both match for the widget to be kept. The parent is set again before
    // patching, since emit_from follows it.
    if (old && old->kind == node->kind && old->key == node->key) {
        old->parent = parent;
        patch(*old, node, tooltip);
        return old;
    }
    // A record that does not match is destroyed before its replacement is built, so the two
    // widgets do not exist together.
    if (old) destroy(std::move(old));
    return build(node, parent, tooltip);
}

// For kinds with a single child. The old record is moved out first; if there was none, reconcile
// gets null and builds one.
Rec& Renderer::Impl::reconcile_only_child(Rec& rec, const NodePtr& node, std::string_view tooltip) {
    auto old = rec.children.empty() ? nullptr : std::move(rec.children.front());
    rec.children.clear();
    rec.children.push_back(reconcile(std::move(old), node, &rec, tooltip));
    return *rec.children.front();
}

std::unique_ptr<Rec> Renderer::Impl::build(const NodePtr& node, Rec* parent, std::string_view tooltip) {
    auto rec = std::make_unique<Rec>();
    rec->kind = node->kind;
    rec->key = node->key;
    rec->parent = parent;
    // Set before create, since the signal handlers that create connects read the record's node
    // whenever they run.
    rec->node = node;
    rec->part = make_part(node->kind);
    if (is_decorator(node->kind)) {
        rec->owns_widget = false;
    } else {
        rec->widget = rec->part->create(*this, *rec);
        ++stats.widgets_created;
    }
    patch(*rec, node, tooltip);
    // Done only when a record is built. Later patches of the same node do not take the focus away
    // from where the user has moved it.
    if (node->autofocus) {
        // Once the new widget is placed and shown.
        QTimer::singleShot(0, rec->context(), [w = rec->widget] {
            if (w->isVisible()) w->setFocus(Qt::OtherFocusReason);
        });
    }
    return rec;
}

void Renderer::Impl::patch(Rec& rec, const NodePtr& node_ptr, std::string_view tooltip) {
    rec.node = node_ptr;
    const Node& node = *node_ptr;
    // A counter rather than a flag, because the patch of a child runs inside that of its parent,
    // and both run inside render. Messages are released only when it is back at zero.
    ++rendering;
    // A decorator has no widget of its own to name or size, so only its part is patched.
    if (!is_decorator(node.kind)) apply_common(rec, node, tooltip);
    rec.part->patch(*this, rec, node);
    --rendering;
}

// Cuts the whole subtree off from events and signals, children first. It must run before the
// widgets are deleted, so that nothing they emit while going away reaches a record.
void Renderer::Impl::forget(Rec& rec) {
    for (auto& child : rec.children) forget(*child);
    if (rec.widget) unwatch(rec.widget, &rec);
    rec.part->forget(*this, rec);
    rec.guard.reset();  // drops this record's signal connections
}

void Renderer::Impl::destroy(std::unique_ptr<Rec> rec) {
    forget(*rec);
    // An owned widget takes its children's widgets with it.
    Rec* owner = rec.get();
    while (owner && !owner->owns_widget) owner = owner->children.empty() ? nullptr : owner->children.front().get();
    // For a decorator, the loop above went down the first children to the record that owns the
    // widget. If the chain ends without one, there is nothing to delete.
    if (owner && owner->widget) {
        // Deleted at once: a widget kept (hidden, or until a later event)
        // stays on the accessibility tree, where a screen reader finds a
        // control that no longer answers. Renders run from the event loop,
        // never inside a handler of the widgets they remove.
        QWidget* w = owner->widget;
        QWidget* parent = w->parentWidget();
        // The content of a scroll area is a child of its viewport, so the area is the parent's
        // parent. takeWidget makes the area give up the widget before it is deleted here.
        if (auto* area = parent ? qobject_cast<QScrollArea*>(parent->parentWidget()) : nullptr; area && area->widget() == w)
            area->takeWidget();
        else if (parent && parent->layout())
            parent->layout()->removeWidget(w);
        delete w;
        ++stats.widgets_removed;
    }
}

// ---- what every kind has ---------------------------------------------------------

void Renderer::Impl::apply_common(Rec& rec, const Node& node, std::string_view tooltip) {
    QWidget* w = rec.widget;
    if (rec.id != node.id) {
        w->setObjectName(to_qstring(node.id));
        rec.id = node.id;
        ++stats.property_sets;
    }
    if (is_interactive(node.kind)) {
        std::string name = accessible_name_of(node, tooltip);
        // A pick list with no other name is announced by its selected option. The index is checked
        // against the options, so a stale selection leaves the name empty.
        if (node.kind == Kind::PickList && name.empty() && node.selected && *node.selected < node.options.size())
            name = node.options[*node.selected];
        if (rec.name.update(name)) {
            w->setAccessibleName(to_qstring(name));
            ++stats.property_sets;
        }
    }
    // The widget's property doubles as the memory of the last value. A new widget has none, which
    // reads as false, so nothing is done until a node turns arrow keys on.
    if (w->property(kArrowKeysProperty).toBool() != node.arrow_keys) {
        w->setProperty(kArrowKeysProperty, node.arrow_keys);
        // The rows take the keyboard, not the area around them.
        if (node.kind == Kind::Scrollable) w->setFocusPolicy(node.arrow_keys ? Qt::NoFocus : Qt::StrongFocus);
        if (node.arrow_keys) install_arrow_key_navigation();
        ++stats.property_sets;
    }
    apply_sizing(rec, node);
}

void Renderer::Impl::apply_sizing(Rec& rec, const Node& node) {
    // Built from effective lengths, so a box is sized again when content inside it begins or stops
    // filling, even if the box's own width and height stay the same.
    const SizingKey key{effective_length(node, true), effective_length(node, false), node.max_width, node.max_height,
                        node.kind == Kind::Text && node.elide};
    if (!rec.sizing.update(key)) return;
    ++stats.property_sets;
    QWidget* w = rec.widget;
    // A control that shrinks to its content does not grow either; a box
    // that shrinks may still take what its layout gives it.
    const bool group = groups(node.kind) && node.kind != Kind::Button;
    // Shrink is the case that differs: a Column gets Preferred, a Button or a Text gets Fixed.
    // Fill and Portion expand alike here; their shares are set as stretch in place_in_box.
    auto policy = [group](Length l) {
        switch (l.mode) {
            case Length::Mode::Fill:
            case Length::Mode::Portion: return QSizePolicy::Expanding;
            case Length::Mode::Fixed: return QSizePolicy::Fixed;
            case Length::Mode::Shrink: break;
        }
        return group ? QSizePolicy::Preferred : QSizePolicy::Fixed;
    };
    QSizePolicy sp(policy(key.width), policy(key.height));
    if (key.elide) {
        // An elided text gives way to the other controls of its row.
        if (key.width.mode == Length::Mode::Shrink) sp.setHorizontalPolicy(QSizePolicy::Preferred);
    } else if (node.kind == Kind::Text) {
        // Text that is not elided can wrap, so its height has to follow from the width it is
        // given.
        sp.setHeightForWidth(true);
    }
    w->setSizePolicy(sp);
    if (node.width.mode == Length::Mode::Fixed) {
        w->setFixedWidth(static_cast<int>(std::lround(node.width.value)));
    } else {
        // setFixedWidth sets both the minimum and the maximum, so both are reset when a node stops
        // being fixed. A max_width that is not finite means no limit.
        w->setMinimumWidth(0);
        w->setMaximumWidth(std::isfinite(node.max_width) ? static_cast<int>(node.max_width) : QWIDGETSIZE_MAX);
    }
    // A Rule without a fixed height is left out of the reset, so height limits set on it elsewhere
    // stay.
    if (node.height.mode == Length::Mode::Fixed) {
        w->setFixedHeight(static_cast<int>(std::lround(node.height.value)));
    } else if (node.kind != Kind::Rule) {
        w->setMinimumHeight(0);
        w->setMaximumHeight(std::isfinite(node.max_height) ? static_cast<int>(node.max_height) : QWIDGETSIZE_MAX);
    }
}

// ---- what several kinds have --------------------------------------------------

void Renderer::Impl::apply_font(Given<FontKey>& given, QWidget* w, const Node& node, float default_size) {
    // The key holds the size after the default is filled in, so a changed default also updates
    // nodes that give no size.
    if (!given.update(FontKey{node.text_size > 0 ? node.text_size : default_size, node.font, node.weight})) return;
    w->setFont(font_of(node, default_size));
    ++stats.property_sets;
}

void Renderer::Impl::apply_text_color(Given<TextStyle>& given, QWidget* w, const Node& node) {
    TextStyle style;
    if (auto* fn = std::get_if<TextStyleFn>(&node.style)) style = (*fn)(theme);
    if (!given.update(style)) return;
    ++stats.style_sets;
    // All three text roles: a label inside a button draws with the
    // button's foreground role (ButtonText), not WindowText.
    if (style.color) {
        // Starts from the widget's current palette, so that roles other than the three text ones
        // keep their colours.
        QPalette pal = w->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, to_qcolor(*style.color));
        w->setPalette(pal);
    } else {
        // A default palette removes the widget's own colours, so it takes them from its parent and
        // the application again.
        w->setPalette(QPalette());
    }
}

// Style sheets of this Qt version cannot colour placeholders: the palette does.
void Renderer::Impl::apply_placeholder_color(Given<QRgb>& given, QWidget* w, const Color& color) {
    const QRgb rgba = to_qcolor(color).rgba();
    if (!given.update(rgba)) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(rgba));
    w->setPalette(pal);
    ++stats.style_sets;
}

// Setting a style sheet makes Qt work out the widget's style anew, so it is done only when the
// text of the sheet differs.
void Renderer::Impl::apply_sheet(Given<QString>& given, QWidget* w, const QString& sheet) {
    if (!given.update(sheet)) return;
    w->setStyleSheet(sheet);
    ++stats.style_sets;
}

// ---- children -----------------------------------------------------------------------

void Renderer::Impl::patch_children(Rec& rec, const Node& node) {
    // Each old record is either moved into the new list or left in old and destroyed at the end.
    // Children with a key are matched by key wherever they stand; the others are matched in order.
    std::vector<std::unique_ptr<Rec>> old = std::move(rec.children);
    rec.children.clear();
    std::unordered_map<std::string_view, std::size_t> keyed;
    std::vector<std::size_t> unkeyed;
    for (std::size_t i = 0; i < old.size(); ++i) {
        // emplace keeps the first of two equal keys. The later record is then in neither list and
        // is destroyed below.
        if (!old[i]->key.empty()) keyed.emplace(old[i]->key, i);
        else unkeyed.push_back(i);
    }
    // A child without a key takes the next old one of its kind and widget
    // id, passing over a few that no child takes: a control keeps its
    // widget (and its place on the accessibility tree) when a sibling
    // before it comes or goes.
    constexpr std::size_t kLookahead = 16;
    // Only moves forward, so matched children keep their relative order. A child that finds no
    // match leaves it where it is.
    std::size_t next_unkeyed = 0;
    rec.children.reserve(node.children.size());
    for (const NodePtr& child : node.children) {
        std::unique_ptr<Rec> match;
        if (!child->key.empty()) {
            // A second new child with the same key finds the slot already emptied and is built
            // afresh.
            if (auto it = keyed.find(child->key); it != keyed.end() && old[it->second]) match = std::move(old[it->second]);
        } else {
            const std::string& id = shown(*child).id;
            // If old children A, B, C with different ids become B, C, then B passes over A and
            // matches at 1, the search goes on from 2 for C, and A is destroyed.
            for (std::size_t k = next_unkeyed; k < unkeyed.size() && k < next_unkeyed + kLookahead; ++k) {
                auto& candidate = old[unkeyed[k]];
                if (candidate && candidate->kind == child->kind && shown(*candidate->node).id == id) {
                    match = std::move(candidate);
                    next_unkeyed = k + 1;
                    break;
                }
            }
        }
        rec.children.push_back(reconcile(std::move(match), child, &rec, {}));
    }
    for (auto& left : old)
        if (left) destroy(std::move(left));
}

// Goes from the end, placing each widget directly under the next one, so later children are drawn
// on top. With three children, 1 goes under 2 and then 0 under 1. Fewer than two need nothing.
void stack_in_order(const std::vector<std::unique_ptr<Rec>>& children) {
    for (std::size_t i = children.size(); i-- > 1;) children[i - 1]->widget->stackUnder(children[i]->widget);
}

void Renderer::Impl::place_in_box(QBoxLayout* layout, Rec& rec, bool vertical) {
    // The layout is rebuilt only if the number or the order of the widgets differs; otherwise
    // stretch and alignment are adjusted in place.
    bool same = layout->count() == static_cast<int>(rec.children.size());
    for (int i = 0; same && i < layout->count(); ++i)
        same = layout->itemAt(i)->widget() == rec.children[static_cast<std::size_t>(i)]->widget;
    const Node& node = *rec.node;
    auto wanted = [&](const Node& child) -> std::pair<int, Qt::Alignment> {
        // In a column the main axis is the height, so the flag for the horizontal axis is
        // !vertical here and vertical for the cross axis.
        const Length main = effective_length(child, !vertical);
        const Length cross = effective_length(child, vertical);
        Qt::Alignment align;
        // A child that fills across keeps an empty alignment; with any other, Qt would hold it at
        // its size hint instead of stretching it.
        if (!fills(cross)) align = vertical ? horizontal(node.align_x) : vertical_align_of(node.align_y);
        return {stretch_of(main), align};
    };
    // Without a child that fills, the children are packed at the start.
    bool any_fill = false;
    for (auto& child : rec.children) any_fill = any_fill || fills(effective_length(shown(*child->node), !vertical));
    const Qt::Alignment pack = any_fill ? Qt::Alignment() : (vertical ? Qt::AlignTop : Qt::AlignLeft);
    if (layout->alignment() != pack) layout->setAlignment(pack);
    if (!same) {
        while (QLayoutItem* item = layout->takeAt(0)) delete item;
        // The loop before this deleted only layout items, not widgets, so the kept widgets are
        // added again in the new order.
        for (auto& child : rec.children) {
            const auto [stretch, align] = wanted(shown(*child->node));
            layout->addWidget(child->widget, stretch, align);
            child->widget->show();
        }
        stack_in_order(rec.children);
        // New or moved widgets can change the Tab order. render redoes it once, after the whole
        // tree is placed.
        focus_order_dirty = true;
        ++stats.property_sets;
        return;
    }
    for (int i = 0; i < layout->count(); ++i) {
        auto& child = rec.children[static_cast<std::size_t>(i)];
        const auto [stretch, align] = wanted(shown(*child->node));
        if (layout->stretch(i) != stretch) layout->setStretch(i, stretch);
        if (layout->itemAt(i)->alignment() != align) layout->setAlignment(child->widget, align);
    }
}

// For layouts that hold one widget. The layout is emptied and filled again only when the child's
// widget was replaced.
void Renderer::Impl::place_single(QLayout* layout, Rec& child, Qt::Alignment align) {
    QLayoutItem* item = layout->count() > 0 ? layout->itemAt(0) : nullptr;
    if (!item || item->widget() != child.widget) {
        while (QLayoutItem* old = layout->takeAt(0)) delete old;
        layout->addWidget(child.widget);
        child.widget->show();
        focus_order_dirty = true;
        ++stats.property_sets;
    }
    if (layout->itemAt(0)->alignment() != align) layout->setAlignment(child.widget, align);
}

void Renderer::Impl::order_focus_chain() {
    focus_order_dirty = false;
    if (!root) return;
    std::vector<QWidget*> stops;
    collect_focus_stops(*root, stops);
    // Chains neighbouring pairs: stops a, b, c give (a, b) and then (b, c). The pairs must be set
    // in this order for the chain to come out whole.
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

// ---- the renderer ------------------------------------------------------------------

Renderer::Renderer(QWidget* host, float default_text_size)
    : impl_(std::make_unique<Impl>(host, default_text_size)) {}

Renderer::~Renderer() = default;

void Renderer::render(const NodePtr& root, const Theme& theme) {
    Impl& d = *impl_;
    d.theme = theme;
    ++d.stats.renders;
    // Held over the whole pass, placement and focus order included, and not just over the single
    // patches.
    ++d.rendering;
    d.root = d.reconcile(std::move(d.root), root, nullptr, {});
    d.place_single(d.host_layout, *d.root, Qt::Alignment());
    // Tab follows the order of the tree: a control placed before others
    // (a side panel opened beside the workspace) comes before them.
    if (d.focus_order_dirty) d.order_focus_chain();
    --d.rendering;
    // Must come after the counter is lowered; otherwise deliver_pending returns at once and the
    // messages stay queued.
    d.deliver_pending();
}

void Renderer::set_message_sink(std::function<void(AnyMsg)> sink) { impl_->sink = std::move(sink); }
const RenderStats& Renderer::stats() const { return impl_->stats; }
void Renderer::reset_stats() { impl_->stats = RenderStats{}; }
bool Renderer::rendering() const { return impl_->rendering > 0; }
// Null before the first render.
QWidget* Renderer::root_widget() const { return impl_->root ? impl_->root->widget : nullptr; }
const Theme& Renderer::theme() const { return impl_->theme; }

QWidget* Renderer::widget_by_id(std::string_view id) const {
    const QString name = to_qstring(id);
    // Finds widgets by the object name that apply_common sets from the node's id. Hidden ones are
    // passed over while the host is visible; with the host hidden, the first match is returned.
    for (QWidget* w : impl_->host->findChildren<QWidget*>(name))
        if (w->isVisibleTo(impl_->host) || !impl_->host->isVisible()) return w;
    return nullptr;
}

}  // namespace corvane_client::ui::qt

// The working parts of the renderer, shared by its files.
//
// A render keeps one record per node of the tree it shows. A record lives
// as long as a node of its kind (and key) stands at its place; it holds
// what every kind has (the widget, the children's records, the widget's
// identifier, accessible name and sizing) and one part for the element's
// kind. The part makes the widget, gives it the node's properties and
// remembers what it gave, so that a property is set only when it changed;
// it answers the widget's signals and events for the record.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QObject>
#include <QRgb>
#include <QString>
#include <Qt>

#include "ui/qt/context_menus.hpp"
#include "ui/qt/node_values.hpp"
#include "ui/qt/renderer.hpp"
#include "ui/qt/namespaces.hpp"

class QBoxLayout;
class QEvent;
class QLayout;
class QVBoxLayout;

namespace corvane_client::ui::qt {

// What a widget was last given of one property.
template <class T>
class Given {
public:
    // Whether `next` is not what the widget was given last (always true
    // before the first time); `next` is remembered as given.
    bool update(const T& next) {
        if (holds(next)) return false;
        value_ = next;
        known_ = true;
        return true;
    }
    // Whether `value` is what the widget was given last.
    bool holds(const T& value) const { return known_ && value_ == value; }
    // What the widget shows now, changed by someone else than the renderer.
    void set(T value) {
        value_ = std::move(value);
        known_ = true;
    }
    // The next update gives the property whatever it is.
    void forget() { known_ = false; }
    const T& value() const { return value_; }

private:
    T value_{};
    bool known_ = false;
};

struct Rec;

// What the renderer does for one kind of element. Kinds that decorate their
// child's widget (a tooltip, a context menu, a sensor, a map of messages)
// make none: their record shows the child's widget.
class KindPart {
public:
    virtual ~KindPart() = default;
    // The widget of a new record (`rec.node` is its node).
    virtual QWidget* create(Renderer::Impl&, Rec&) { return nullptr; }
    // Gives the widget `node`'s properties and places the children.
    virtual void patch(Renderer::Impl& r, Rec& rec, const Node& node) = 0;
    // An event of a widget the renderer watches for the record; true when
    // it is taken.
    virtual bool event(Renderer::Impl&, Rec&, QEvent*) { return false; }
    // Shows the value the widget was given again (a change the user made
    // to a control that takes none).
    virtual void restore(Rec&) {}
    // Lets go of what the record watches besides its widget.
    virtual void forget(Renderer::Impl&, Rec&) {}
};

// The part for a kind.
std::unique_ptr<KindPart> make_part(Kind kind);

struct Rec {
    Kind kind;
    std::string key;
    NodePtr node;
    Rec* parent = nullptr;
    QWidget* widget = nullptr;
    bool owns_widget = true;
    std::vector<std::unique_ptr<Rec>> children;
    std::unique_ptr<KindPart> part;
    std::unique_ptr<QObject> guard;  // context of this record's signal connections and timers

    std::string id;
    Given<std::string> name;
    Given<SizingKey> sizing;
    bool syncing = false;  // the renderer itself is changing the widget's value

    QObject* context() {
        if (!guard) guard = std::make_unique<QObject>();
        return guard.get();
    }
};

// Marks the renderer's own changes of a widget's value (a text, a check
// state, a choice): only the other changes are the user's.
class Syncing {
public:
    explicit Syncing(Rec& rec) : rec_(rec), was_(rec.syncing) { rec.syncing = true; }
    ~Syncing() { rec_.syncing = was_; }
    Syncing(const Syncing&) = delete;
    Syncing& operator=(const Syncing&) = delete;

private:
    Rec& rec_;
    bool was_;
};

struct Renderer::Impl {
    Impl(QWidget* h, float text_size);
    ~Impl();

    QWidget* host;
    QVBoxLayout* host_layout;
    float default_text_size;
    Theme theme = Theme::dark();
    std::unique_ptr<Rec> root;
    std::function<void(AnyMsg)> sink;
    std::vector<AnyMsg> pending;
    int rendering = 0;
    RenderStats stats;
    std::unique_ptr<QObject> filter;
    std::unordered_map<QObject*, std::vector<Rec*>> watched;
    std::unique_ptr<ContextMenus> menus;
    // The order of the controls changed: the window's focus chain follows
    // it after the render.
    bool focus_order_dirty = false;

    // Records: kept for a node of their kind and key, made anew otherwise.
    std::unique_ptr<Rec> reconcile(std::unique_ptr<Rec> old, const NodePtr& node, Rec* parent,
                                   std::string_view tooltip);
    void destroy(std::unique_ptr<Rec> rec);
    // The only child of `rec`, kept or made for `node`.
    Rec& reconcile_only_child(Rec& rec, const NodePtr& node, std::string_view tooltip = {});
    void patch_children(Rec& rec, const Node& node);
    void place_in_box(QBoxLayout* layout, Rec& rec, bool vertical);
    void place_single(QLayout* layout, Rec& child, Qt::Alignment align);

    // Properties several kinds have, each set when it changed.
    void apply_font(Given<FontKey>& given, QWidget* w, const Node& node, float default_size);
    void apply_text_color(Given<TextStyle>& given, QWidget* w, const Node& node);
    void apply_sheet(Given<QString>& given, QWidget* w, const QString& sheet);
    void apply_placeholder_color(Given<QRgb>& given, QWidget* w, const Color& color);

    // Messages and events.
    void emit_from(Rec* rec, AnyMsg message);
    void deliver(AnyMsg message);
    // Hands over the messages of actions made while rendering, once done.
    void deliver_pending();
    void watch(QObject* object, Rec* rec);
    void unwatch(QObject* object, Rec* rec);
    bool filter_event(QObject* object, QEvent* event);
    // A control that takes no input shows the value it was given again,
    // once the change made to it has run its course.
    void restore_value(Rec& rec);
    void order_focus_chain();

private:
    std::unique_ptr<Rec> build(const NodePtr& node, Rec* parent, std::string_view tooltip);
    void patch(Rec& rec, const NodePtr& node, std::string_view tooltip);
    void forget(Rec& rec);
    void apply_common(Rec& rec, const Node& node, std::string_view tooltip);
    void apply_sizing(Rec& rec, const Node& node);
};

// Assistive technology reads a widget's children in their stacking order,
// and a widget created later stacks above the ones before it: restacks the
// children of a box into its order, so that a control that came between
// two others is read between them.
void stack_in_order(const std::vector<std::unique_ptr<Rec>>& children);

}  // namespace corvane_client::ui::qt

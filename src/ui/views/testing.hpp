// Headless helpers for view tests: find a control in an element tree by
// its text, accessible name or id, and take the message it would send,
// already wrapped by every mapping on the way to the root.
//
//   auto tree = view(state);
//   auto msg = views::testing::get(tree, views::testing::by_text("Send")).press();
//   auto url = views::testing::get(tree, views::testing::by_id("url")).input("https://x");
//
// Responsive regions are built with the size given to find (1024 x 768 by
// default); context menus are built on request with context_menu().
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/element.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::testing {

// What to look for. Only the field named by the selector is compared: value for Text and Id, kind
// for Kind. The other one is ignored.
struct Query {
    enum class By : std::uint8_t { Text, Id, Kind } by = By::Text;
    std::string value;
    Kind kind = Kind::Button;
    std::string describe() const;
};

// The control whose accessible name or visible text is `text`, or a text
// element showing exactly `text`.
inline Query by_text(std::string text) { return Query{Query::By::Text, std::move(text), Kind::Button}; }
inline Query by_id(std::string id) { return Query{Query::By::Id, std::move(id), Kind::Button}; }
inline Query by_kind(Kind kind) { return Query{Query::By::Kind, {}, kind}; }

// Used in the error of get, so a failed lookup reads for example: No control with id "url" in the
// view.
inline std::string Query::describe() const {
    switch (by) {
        case By::Text: return "text \"" + value + "\"";
        case By::Id: return "id \"" + value + "\"";
        case By::Kind: break;
    }
    return "kind " + std::string(kind_name(kind));
}

// A found control together with the path to it. It points into the tree without owning it, and the
// actions return messages without changing the tree, so one control can be used repeatedly.
template <class Msg>
class Control {
public:
    Control(const Node* node, std::vector<const Node*> maps, const Node* menu, std::vector<const Node*> menu_maps,
            std::string tooltip, std::shared_ptr<std::vector<NodePtr>> built)
        : node_(node), maps_(std::move(maps)), menu_(menu), menu_maps_(std::move(menu_maps)),
          tooltip_(std::move(tooltip)), built_(std::move(built)) {}

    const Node& node() const { return *node_; }
    Kind kind() const { return node_->kind; }
    // Uses the same name calculation as the text search, including the tooltip around the control.
    std::string name() const { return accessible_name_of(*node_, tooltip_); }
    const std::string& tooltip() const { return tooltip_; }
    // A control counts as enabled when the handler for its main action is set. Kinds without such
    // a handler, such as plain text, report true.
    bool enabled() const {
        switch (node_->kind) {
            case Kind::Button: return node_->on_press.has_value();
            case Kind::TextInput: return static_cast<bool>(node_->on_input);
            case Kind::Checkbox:
            case Kind::Toggler: return static_cast<bool>(node_->on_toggle);
            case Kind::PickList:
            case Kind::TabBar: return static_cast<bool>(node_->on_select);
            case Kind::TextEditor: return static_cast<bool>(node_->on_action);
            default: return true;
        }
    }

    // Buttons and sensors both keep their message in on_press, so press and show differ in the
    // kind they demand: pressing a sensor throws even though a message is present.
    Msg press() const { return lift(require(node_->on_press, "press", Kind::Button)); }
    Msg show() const { return lift(require(node_->on_press, "show", Kind::Sensor)); }
    Msg submit() const { return lift(require(node_->on_submit, "submit", Kind::TextInput)); }
    Msg input(std::string text) const { return lift(call(node_->on_input, "input", std::move(text))); }
    Msg paste(std::string text) const { return lift(call(node_->on_paste, "paste", std::move(text))); }
    Msg select(std::size_t index_or_id) const { return lift(call(node_->on_select, "select", index_or_id)); }
    Msg toggle(bool value) const { return lift(call(node_->on_toggle, "toggle", value)); }
    Msg scroll(const Viewport& viewport) const { return lift(call(node_->on_scroll, "scroll", viewport)); }
    Msg act(EditorAction action) const { return lift(call(node_->on_action, "edit", std::move(action))); }
    // Unlike the other actions this one does not throw. Both a missing key binding and a binding
    // that declines the key give an empty result.
    std::optional<Msg> key(const KeyPress& key) const {
        if (!node_->key_binding) return std::nullopt;
        auto m = node_->key_binding(key);
        if (!m) return std::nullopt;
        return lift(std::move(*m));
    }

    // The menu of the nearest context-menu area around the control, in the
    // root's message type.
    Element<Msg> context_menu() const {
        if (!menu_) throw std::logic_error("The control \"" + name() + "\" has no context menu");
        NodePtr node = menu_->menu();
        // The wrapping goes from the innermost mapping outwards. With the maps A, B (A outermost)
        // the menu becomes A(B(menu)), the same nesting the area has in the tree, so controls
        // found in it give root messages.
        for (auto it = menu_maps_.rbegin(); it != menu_maps_.rend(); ++it) {
            auto wrap = std::make_shared<Node>(Kind::Map);
            wrap->mapper = (*it)->mapper;
            wrap->children.push_back(std::move(node));
            node = std::move(wrap);
        }
        return Element<Msg>(std::move(node));
    }

private:
    // The kind is checked first, so a wrong kind is reported as such and not as a disabled
    // control. The reference points into the node; lift takes its argument by value and leaves the
    // stored message intact.
    const AnyMsg& require(const std::optional<AnyMsg>& m, std::string_view what, Kind expected) const {
        if (node_->kind != expected)
            throw std::logic_error("Cannot " + std::string(what) + " a " + std::string(kind_name(node_->kind)));
        if (!m) throw std::logic_error("The " + std::string(kind_name(node_->kind)) + " \"" + name() + "\" is disabled");
        return *m;
    }
    // Checks only that the handler is set, not the kind of the node, so the same helper serves
    // text, indices, flags and editor actions.
    template <class F, class A>
    AnyMsg call(const F& f, std::string_view what, A&& arg) const {
        if (!f)
            throw std::logic_error("The " + std::string(kind_name(node_->kind)) + " \"" + name() + "\" does not " +
                                   std::string(what));
        return f(std::forward<A>(arg));
    }
    // Sends a message up to the root. Maps are stored outermost first and therefore applied in
    // reverse: for A, B the result is A(B(m)). The cast throws if the final message is not of the
    // root's type.
    Msg lift(AnyMsg m) const {
        for (auto it = maps_.rbegin(); it != maps_.rend(); ++it) m = (*it)->mapper(std::move(m));
        return std::any_cast<Msg>(std::move(m));
    }

    const Node* node_;
    std::vector<const Node*> maps_;  // outermost first
    const Node* menu_;
    std::vector<const Node*> menu_maps_;
    std::string tooltip_;
    // Shared by the controls of one search; it keeps the nodes built during that search alive as
    // long as one of them exists.
    std::shared_ptr<std::vector<NodePtr>> built_;  // subtrees of responsive regions on the way
};

namespace detail {

// The state of one depth-first search. maps, menu and menu_maps describe the path to the current
// node and are restored on the way back up; keep only grows. The query is held by reference and
// must outlive the walk.
struct Walk {
    const Query& query;
    Size size;
    bool all;
    std::vector<const Node*> maps;
    const Node* menu = nullptr;
    std::vector<const Node*> menu_maps;
    std::shared_ptr<std::vector<NodePtr>> keep = std::make_shared<std::vector<NodePtr>>();

    bool matches(const Node& node, std::string_view tooltip) const {
        switch (query.by) {
            case Query::By::Id: return node.id == query.value;
            case Query::By::Kind: return node.kind == query.kind;
            case Query::By::Text: break;
        }
        // A text element matches by its own text or its accessible name. Other nodes must be
        // interactive, so a container is not found by text.
        if (node.kind == Kind::Text) return node.text == query.value || accessible_name_of(node) == query.value;
        if (!is_interactive(node.kind)) return false;
        return accessible_name_of(node, tooltip) == query.value;
    }

    template <class Msg>
    void visit(const Node& node, std::string_view tooltip, std::vector<Control<Msg>>& out) {
        // In single mode the first hit ends the search, also for the siblings still waiting in the
        // loops further up.
        if (!all && !out.empty()) return;
        if (matches(node, tooltip)) {
            // Parents are tested before their children. If a button and the text inside it both
            // match, find returns the button, while find_all returns the button and then the text.
            out.emplace_back(&node, maps, menu, menu_maps, std::string(tooltip), keep);
            if (!all) return;
        }
        switch (node.kind) {
            case Kind::Map:
                maps.push_back(&node);
                visit<Msg>(*node.children.front(), tooltip, out);
                maps.pop_back();
                return;
            // The tooltip text is handed to the wrapped child. It passes through maps and context
            // menus but is dropped at other nodes, so it names the control it surrounds and not
            // the contents of a row.
            case Kind::Tooltip:
                visit<Msg>(*node.children.front(), node.text, out);
                return;
            case Kind::ContextMenu: {
                auto saved_menu = menu;
                auto saved_maps = menu_maps;
                menu = &node;
                // The menu gets the maps outside its area. Maps between the area and the control
                // apply to the control's messages but not to the menu's. Saving the old values
                // lets the nearest of several nested menus win.
                menu_maps = maps;
                visit<Msg>(*node.children.front(), tooltip, out);
                menu = saved_menu;
                menu_maps = std::move(saved_maps);
                return;
            }
            case Kind::Responsive: {
                // The subtree exists only through this call, so it must be stored before it is
                // visited. Growing the vector moves the pointers, not the nodes, and earlier
                // results stay valid.
                keep->push_back(node.layout(size));
                visit<Msg>(*keep->back(), {}, out);
                return;
            }
            default:
                for (const auto& child : node.children) visit<Msg>(*child, {}, out);
        }
    }
};

}  // namespace detail

// Controls keep the subtrees they were found in alive only for responsive
// regions: keep the tree itself alive while using them.
template <class Msg>
std::vector<Control<Msg>> find_all(const Element<Msg>& root, const Query& query, Size available = {1024, 768}) {
    std::vector<Control<Msg>> out;
    detail::Walk walk{query, available, true};
    walk.visit<Msg>(*root.node(), {}, out);
    return out;
}

template <class Msg>
std::optional<Control<Msg>> find(const Element<Msg>& root, const Query& query, Size available = {1024, 768}) {
    std::vector<Control<Msg>> out;
    detail::Walk walk{query, available, false};
    walk.visit<Msg>(*root.node(), {}, out);
    if (out.empty()) return std::nullopt;
    return out.front();
}

// The control, or an error naming what was looked for.
template <class Msg>
Control<Msg> get(const Element<Msg>& root, const Query& query, Size available = {1024, 768}) {
    // Throwing here spares tests a check of their own and names the query in the failure.
    auto found = find(root, query, available);
    if (!found) throw std::logic_error("No control with " + query.describe() + " in the view");
    return *found;
}

// Whether a container is drawn with `style` (compared in the dark and the
// light theme).
inline bool styled_like(const Node& node, ContainerStyle (*style)(const Theme&)) {
    // The node's style must hold a style function; with anything else the answer is false. Two
    // different functions that give equal styles in both themes count as alike.
    const auto* fn = std::get_if<ContainerStyleFn>(&node.style);
    if (!fn) return false;
    for (const Theme* theme : {&Theme::dark(), &Theme::light()})
        if (!((*fn)(*theme) == style(*theme))) return false;
    return true;
}

}  // namespace corvane_client::ui::views::testing

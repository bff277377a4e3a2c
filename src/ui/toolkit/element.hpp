// The light element tree that views build from the application state.
//
// A view is a pure function from (part of) the state to an Element<Msg>,
// where Msg is the message type of that view. The renderer turns the tree
// into persistent widgets and feeds the messages of user actions back to
// `update`. Building a tree is cheap: nodes are small records shared by
// reference count; the renderer compares each new tree with the previous
// one and touches only the widgets whose properties changed.
//
// Writing a view:
//
//   using w = Widgets<TabMessage>;
//
//   Element<TabMessage> url_bar(const RequestTab& tab) {
//       return w::row({
//                  w::pick_list(kMethods, selected_method(tab), [](std::size_t i) {
//                      return TabMessage{MethodSelected{std::string(kMethods[i])}};
//                  }).style(theme::method_pick_list_style(tab.method)),
//                  w::text_input("Enter a URL or paste cURL", tab.url)
//                      .on_input([](std::string url) { return TabMessage{UrlChanged{std::move(url)}}; })
//                      .on_submit(TabMessage{Send{}})
//                      .size(13)
//                      .width(Fill),
//                  w::button(w::row({w::icon("send"), w::text(" Send")}).spacing(4))
//                      .on_press(TabMessage{Send{}})
//                      .padding({8, 12})
//                      .style(theme::primary_button_style),
//              })
//           .spacing(6);
//   }
//
//   // The parent wraps the sub-view's messages into its own type:
//   Element<Message> tab = url_bar(tab).map([i](TabMessage m) { return Message{Tab{i, std::move(m)}}; });
//
// Builders (all static members of Widgets<Msg>): column, row, wrap_row,
// container, text, icon, glyph, button, text_input, text_editor,
// pick_list, checkbox, toggler, scrollable, stack, tooltip, image, space,
// horizontal_space, vertical_space, horizontal_rule, vertical_rule,
// tab_bar, context_menu, spinner, progress_bar, sensor, responsive, none.
//
// Modifiers chain on any element and throw std::logic_error when they do
// not apply to its kind ("padding() does not apply to a text"): layout
// (width, height, max_width, max_height, padding, spacing, align_x, align_y, center),
// text (size, line_height, font, monospace, weight, semibold, bold, color,
// elide: one line cut to the width it gets, the whole text in its tooltip),
// marks (an editor's marked ranges with the current one set apart),
// keep_in_view (a scrollable keeps the descendant with that id in view),
// style (a style function or record of the widget's kind), identity
// (key: keeps the widget when siblings move; id: the widget identifier),
// accessible_name, autofocus (an input or editor takes the keyboard focus
// when it appears), arrow_keys (a list or tree of rows whose controls the
// arrow keys reach: Up and Down go between the rows, Left and Right along
// a row, and Tab leaves it for the next control after it), and the event
// adapters (on_press, on_input, on_submit,
// on_paste, on_toggle, on_scroll, on_action, on_show, key_binding).
// A button without on_press is disabled; so is an input without on_input.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ui/toolkit/editor.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/style.hpp"
#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::toolkit {

enum class Kind : std::uint8_t {
    Column, Row, WrapRow, Container, Text, Icon, Button, TextInput, TextEditor, PickList, Checkbox,
    Toggler, Scrollable, Stack, Tooltip, Image, Space, Rule, TabBar, ContextMenu, Spinner, ProgressBar,
    Sensor, Responsive, Map,
};
std::string_view kind_name(Kind kind);

struct Length {
    enum class Mode : std::uint8_t { Shrink, Fill, Portion, Fixed };
    Mode mode = Mode::Shrink;
    float value = 0;  // the portion or the fixed size in logical pixels
    static constexpr Length portion(std::uint16_t n) { return Length{Mode::Portion, static_cast<float>(n)}; }
    static constexpr Length fixed(float px) { return Length{Mode::Fixed, px}; }
    friend constexpr bool operator==(const Length&, const Length&) = default;
};
inline constexpr Length Shrink{Length::Mode::Shrink, 0};
inline constexpr Length Fill{Length::Mode::Fill, 1};
constexpr Length px(float value) { return Length::fixed(value); }

struct Padding {
    float top = 0, right = 0, bottom = 0, left = 0;
    constexpr Padding() = default;
    constexpr Padding(float all) : top(all), right(all), bottom(all), left(all) {}  // NOLINT: implicit on purpose
    constexpr Padding(float vertical, float horizontal)
        : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
    constexpr Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
    friend constexpr bool operator==(const Padding&, const Padding&) = default;
};

enum class Align : std::uint8_t { Start, Center, End };
enum class FontKind : std::uint8_t { Default, Monospace, Icon };
enum class Weight : std::uint8_t { Normal, Semibold, Bold };
enum class ScrollDirection : std::uint8_t { Vertical, Horizontal, Both };

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// What a scrollable reports on every scroll.
struct Viewport {
    float offset_x = 0;
    float offset_y = 0;
    float content_width = 0;
    float content_height = 0;
    float width = 0;
    float height = 0;
    // offset / (content height - viewport height), the offset clamped to
    // that range first; 0 when the content is not taller than the viewport.
    float relative_offset_y() const;
    float relative_offset_x() const;
};

// An image made from encoded bytes (PNG, JPEG, ...), decoded by the
// renderer once per handle.
struct ImageHandle {
    std::uint64_t id = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    static ImageHandle from_bytes(std::vector<std::uint8_t> bytes);
    // A new handle (a fresh id) over bytes that are shared, not copied.
    static ImageHandle sharing(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    explicit operator bool() const { return bytes != nullptr; }
};

struct TabLabel {
    std::size_t id = 0;  // tabs are identified by small numbers
    std::string label;
    std::string icon;  // a glyph name, or empty
    friend bool operator==(const TabLabel&, const TabLabel&) = default;
};

// The message of a node in the message type of the view that built it;
// Map nodes turn a child's messages into the parent's type.
using AnyMsg = std::any;

using StyleRef = std::variant<std::monostate, ButtonStyleFn, ContainerStyleFn, TextStyleFn, TextInputStyleFn,
                              EditorStyleFn, PickListStyleFn, ToggleStyleFn, RuleStyleFn, TabBarStyleFn>;

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    explicit Node(Kind k) : kind(k) {}

    Kind kind;
    std::string key;  // keeps the widget when siblings come and go
    std::string id;   // the widget identifier
    std::string accessible_name;

    Length width = Shrink;
    Length height = Shrink;
    float max_width = std::numeric_limits<float>::infinity();
    float max_height = std::numeric_limits<float>::infinity();
    Padding padding;
    bool padding_set = false;  // else the widget's own default padding
    float spacing = 0;
    Align align_x = Align::Start;
    Align align_y = Align::Start;

    std::string text;  // text, glyph, label, tooltip or input value
    std::string placeholder;
    float text_size = 0;  // 0: the default text size
    float line_height = 0;  // relative; 0: the default
    FontKind font = FontKind::Default;
    Weight weight = Weight::Normal;

    bool secure = false;     // text input: password mode
    bool read_only = false;  // editor
    bool wrap = false;       // editor: word wrap
    bool checked = false;    // checkbox, toggler
    bool vertical = false;   // rule
    bool elide = false;      // text: one line, cut with an ellipsis to the width it gets
    bool autofocus = false;  // input, editor: takes the keyboard focus when it appears
    bool arrow_keys = false; // column, container, scrollable: its controls are reached with the arrow keys
    float thickness = 1;     // rule
    std::optional<std::size_t> selected;  // pick list index, tab bar id
    std::vector<std::string> options;     // pick list labels
    std::vector<TabLabel> tabs;
    ScrollDirection direction = ScrollDirection::Vertical;
    float scrollbar_width = 0;  // 0: the default
    std::string keep_in_view;   // scrollable: the id of a descendant scrolled into view
    float range_min = 0, range_max = 1, value = 0;  // progress bar
    std::optional<EditorContent> content;
    HighlighterRef highlighter;
    std::shared_ptr<const TextMarks> marks;  // editor: ranges marked over the text
    ImageHandle image;
    StyleRef style;

    std::optional<AnyMsg> on_press;   // button; sensor: on first show
    std::optional<AnyMsg> on_submit;  // text input
    std::function<AnyMsg(std::string)> on_input;
    std::function<AnyMsg(std::string)> on_paste;
    std::function<AnyMsg(std::size_t)> on_select;  // pick list index, tab id
    std::function<AnyMsg(bool)> on_toggle;
    std::function<AnyMsg(const Viewport&)> on_scroll;
    std::function<AnyMsg(EditorAction)> on_action;
    std::function<std::optional<AnyMsg>(const KeyPress&)> key_binding;  // none: the control's own handling
    std::function<NodePtr(Size)> layout;  // responsive
    std::function<NodePtr()> menu;        // context menu, built on right-click
    std::function<AnyMsg(AnyMsg)> mapper; // map

    std::vector<NodePtr> children;
};

// The name a screen reader gets: the explicit one, an input's placeholder,
// or the visible text without icon glyphs; `tooltip` names icon-only controls.
std::string accessible_name_of(const Node& node, std::string_view tooltip = {});
// The texts of a subtree without icon glyphs, trimmed and joined by blanks.
std::string visible_text(const Node& node);
bool is_interactive(Kind kind);

namespace detail {
[[noreturn]] void modifier_mismatch(std::string_view modifier, Kind kind);
bool is_text_kind(Kind kind);
bool is_box_kind(Kind kind);
}  // namespace detail

template <class Msg>
class Element;

template <class T>
struct is_element : std::false_type {};
template <class M>
struct is_element<Element<M>> : std::true_type {};

#define CORVANE_UI_MODIFIER(NAME, PARAMS, ARGS)                 \
    Element& NAME PARAMS& {                                     \
        NAME##_impl ARGS;                                       \
        return *this;                                           \
    }                                                           \
    Element&& NAME PARAMS&& {                                   \
        NAME##_impl ARGS;                                       \
        return std::move(*this);                                \
    }

template <class Msg>
class Element {
public:
    using Message = Msg;

    explicit Element(NodePtr node) : node_(std::move(node)) {}
    const NodePtr& node() const { return node_; }
    Kind kind() const { return node_->kind; }

    CORVANE_UI_MODIFIER(key, (std::string k), (std::move(k)))
    CORVANE_UI_MODIFIER(id, (std::string i), (std::move(i)))
    CORVANE_UI_MODIFIER(accessible_name, (std::string n), (std::move(n)))
    CORVANE_UI_MODIFIER(width, (Length l), (l))
    CORVANE_UI_MODIFIER(height, (Length l), (l))
    CORVANE_UI_MODIFIER(max_width, (float w), (w))
    CORVANE_UI_MODIFIER(max_height, (float h), (h))
    CORVANE_UI_MODIFIER(padding, (Padding p), (p))
    CORVANE_UI_MODIFIER(spacing, (float s), (s))
    CORVANE_UI_MODIFIER(align_x, (Align a), (a))
    CORVANE_UI_MODIFIER(align_y, (Align a), (a))
    CORVANE_UI_MODIFIER(center, (), ())
    CORVANE_UI_MODIFIER(size, (float s), (s))
    CORVANE_UI_MODIFIER(line_height, (float h), (h))
    CORVANE_UI_MODIFIER(font, (FontKind f), (f))
    CORVANE_UI_MODIFIER(monospace, (), ())
    CORVANE_UI_MODIFIER(weight, (Weight w), (w))
    CORVANE_UI_MODIFIER(semibold, (), ())
    CORVANE_UI_MODIFIER(bold, (), ())
    CORVANE_UI_MODIFIER(color, (Color c), (c))
    CORVANE_UI_MODIFIER(placeholder, (std::string p), (std::move(p)))
    CORVANE_UI_MODIFIER(secure, (bool s = true), (s))
    CORVANE_UI_MODIFIER(read_only, (bool r = true), (r))
    CORVANE_UI_MODIFIER(wrap, (bool w = true), (w))
    CORVANE_UI_MODIFIER(elide, (bool e = true), (e))
    CORVANE_UI_MODIFIER(autofocus, (bool f = true), (f))
    CORVANE_UI_MODIFIER(arrow_keys, (bool a = true), (a))
    CORVANE_UI_MODIFIER(highlighter, (HighlighterRef h), (std::move(h)))
    CORVANE_UI_MODIFIER(direction, (ScrollDirection d), (d))
    CORVANE_UI_MODIFIER(scrollbar_width, (float w), (w))
    CORVANE_UI_MODIFIER(keep_in_view, (std::string id), (std::move(id)))
    CORVANE_UI_MODIFIER(marks, (std::shared_ptr<const TextMarks> m), (std::move(m)))
    CORVANE_UI_MODIFIER(on_press, (Msg m), (std::move(m)))
    CORVANE_UI_MODIFIER(on_press_maybe, (std::optional<Msg> m), (std::move(m)))
    CORVANE_UI_MODIFIER(on_submit, (Msg m), (std::move(m)))
    CORVANE_UI_MODIFIER(on_show, (Msg m), (std::move(m)))
    CORVANE_UI_MODIFIER(push, (Element child), (std::move(child)))

    // The style: a style function or a record of the widget's kind.
    template <class S>
    Element& style(S&& s) & {
        style_impl(std::forward<S>(s));
        return *this;
    }
    template <class S>
    Element&& style(S&& s) && {
        style_impl(std::forward<S>(s));
        return std::move(*this);
    }

    // Adapters from the event's value to a message.
    template <class F>
    Element&& on_input(F f) && { return std::move(on_input_impl(std::move(f))); }
    template <class F>
    Element& on_input(F f) & { return on_input_impl(std::move(f)); }
    template <class F>
    Element&& on_paste(F f) && { return std::move(on_paste_impl(std::move(f))); }
    template <class F>
    Element&& on_toggle(F f) && { return std::move(on_toggle_impl(std::move(f))); }
    template <class F>
    Element& on_toggle(F f) & { return on_toggle_impl(std::move(f)); }
    template <class F>
    Element&& on_scroll(F f) && { return std::move(on_scroll_impl(std::move(f))); }
    template <class F>
    Element&& on_action(F f) && { return std::move(on_action_impl(std::move(f))); }
    template <class F>
    Element& on_action(F f) & { return on_action_impl(std::move(f)); }
    // (key press) -> std::optional<Msg>: a message replaces the editor's
    // or the input's own handling of the key; nothing keeps it.
    template <class F>
    Element&& key_binding(F f) && { return std::move(key_binding_impl(std::move(f))); }

    // Wraps every message of this element into the parent's type.
    template <class F>
    auto map(F f) const -> Element<std::decay_t<std::invoke_result_t<F, Msg>>> {
        using Parent = std::decay_t<std::invoke_result_t<F, Msg>>;
        auto node = std::make_shared<Node>(Kind::Map);
        node->mapper = [f = std::move(f)](AnyMsg m) -> AnyMsg {
            return AnyMsg(Parent(f(std::any_cast<Msg&&>(std::move(m)))));
        };
        node->children.push_back(node_);
        return Element<Parent>(std::move(node));
    }

private:
    Node& mut() {
        // Nodes are shared once they are put into a tree; a modifier on a
        // shared node changes a copy.
        if (node_.use_count() > 1) node_ = std::make_shared<Node>(*node_);
        return const_cast<Node&>(*node_);
    }
    template <class... K>
    Node& expect(std::string_view modifier, K... kinds) {
        return expect_when(modifier, ((node_->kind == kinds) || ...));
    }
    Node& expect_when(std::string_view modifier, bool applies) {
        if (!applies) detail::modifier_mismatch(modifier, node_->kind);
        return mut();
    }

    void key_impl(std::string k) { mut().key = std::move(k); }
    void id_impl(std::string i) { mut().id = std::move(i); }
    void accessible_name_impl(std::string n) { mut().accessible_name = std::move(n); }
    void width_impl(Length l) { mut().width = l; }
    void height_impl(Length l) { mut().height = l; }
    void max_width_impl(float w) { mut().max_width = w; }
    void max_height_impl(float h) { mut().max_height = h; }
    void padding_impl(Padding p) {
        Node& n = expect_when("padding()", detail::is_box_kind(node_->kind));
        n.padding = p;
        n.padding_set = true;
    }
    void spacing_impl(float s) { expect("spacing()", Kind::Column, Kind::Row, Kind::WrapRow, Kind::TabBar).spacing = s; }
    void align_x_impl(Align a) { expect("align_x()", Kind::Column, Kind::Container, Kind::Text, Kind::Icon).align_x = a; }
    void align_y_impl(Align a) { expect("align_y()", Kind::Row, Kind::WrapRow, Kind::Container, Kind::Text, Kind::Icon).align_y = a; }
    void center_impl() {
        Node& n = expect("center()", Kind::Container, Kind::Text, Kind::Icon);
        n.align_x = n.align_y = Align::Center;
    }
    void size_impl(float s) { expect_when("size()", detail::is_text_kind(node_->kind)).text_size = s; }
    void line_height_impl(float h) { expect_when("line_height()", detail::is_text_kind(node_->kind)).line_height = h; }
    void font_impl(FontKind f) { expect_when("font()", detail::is_text_kind(node_->kind)).font = f; }
    void monospace_impl() { font_impl(FontKind::Monospace); }
    void weight_impl(Weight w) { expect_when("weight()", detail::is_text_kind(node_->kind)).weight = w; }
    void semibold_impl() { weight_impl(Weight::Semibold); }
    void bold_impl() { weight_impl(Weight::Bold); }
    void color_impl(Color c) {
        expect("color()", Kind::Text, Kind::Icon).style = TextStyleFn([c](const Theme&) { return TextStyle{c}; });
    }
    void placeholder_impl(std::string p) { expect("placeholder()", Kind::TextInput, Kind::TextEditor, Kind::PickList).placeholder = std::move(p); }
    void secure_impl(bool s) { expect("secure()", Kind::TextInput).secure = s; }
    void read_only_impl(bool r) { expect("read_only()", Kind::TextEditor).read_only = r; }
    void wrap_impl(bool w) { expect("wrap()", Kind::TextEditor).wrap = w; }
    void elide_impl(bool e) { expect("elide()", Kind::Text).elide = e; }
    void autofocus_impl(bool f) { expect("autofocus()", Kind::TextInput, Kind::TextEditor).autofocus = f; }
    void arrow_keys_impl(bool a) { expect("arrow_keys()", Kind::Column, Kind::Container, Kind::Scrollable).arrow_keys = a; }
    void highlighter_impl(HighlighterRef h) { expect("highlighter()", Kind::TextEditor).highlighter = std::move(h); }
    void direction_impl(ScrollDirection d) { expect("direction()", Kind::Scrollable).direction = d; }
    void scrollbar_width_impl(float w) { expect("scrollbar_width()", Kind::Scrollable).scrollbar_width = w; }
    void keep_in_view_impl(std::string id) { expect("keep_in_view()", Kind::Scrollable).keep_in_view = std::move(id); }
    void marks_impl(std::shared_ptr<const TextMarks> m) { expect("marks()", Kind::TextEditor).marks = std::move(m); }
    void on_press_impl(Msg m) { expect("on_press()", Kind::Button).on_press = AnyMsg(std::move(m)); }
    void on_press_maybe_impl(std::optional<Msg> m) {
        Node& n = expect("on_press_maybe()", Kind::Button);
        if (m) n.on_press = AnyMsg(std::move(*m));
        else n.on_press.reset();
    }
    void on_submit_impl(Msg m) { expect("on_submit()", Kind::TextInput).on_submit = AnyMsg(std::move(m)); }
    void on_show_impl(Msg m) { expect("on_show()", Kind::Sensor).on_press = AnyMsg(std::move(m)); }
    void push_impl(Element child) {
        expect("push()", Kind::Column, Kind::Row, Kind::WrapRow, Kind::Stack).children.push_back(child.node());
    }

    template <class F>
    Element& on_input_impl(F f) {
        expect("on_input()", Kind::TextInput).on_input = [f = std::move(f)](std::string s) -> AnyMsg {
            return AnyMsg(Msg(f(std::move(s))));
        };
        return *this;
    }
    template <class F>
    Element& on_paste_impl(F f) {
        expect("on_paste()", Kind::TextInput).on_paste = [f = std::move(f)](std::string s) -> AnyMsg {
            return AnyMsg(Msg(f(std::move(s))));
        };
        return *this;
    }
    template <class F>
    Element& on_toggle_impl(F f) {
        expect("on_toggle()", Kind::Checkbox, Kind::Toggler).on_toggle = [f = std::move(f)](bool b) -> AnyMsg {
            return AnyMsg(Msg(f(b)));
        };
        return *this;
    }
    template <class F>
    Element& on_scroll_impl(F f) {
        expect("on_scroll()", Kind::Scrollable).on_scroll = [f = std::move(f)](const Viewport& v) -> AnyMsg {
            return AnyMsg(Msg(f(v)));
        };
        return *this;
    }
    template <class F>
    Element& on_action_impl(F f) {
        expect("on_action()", Kind::TextEditor).on_action = [f = std::move(f)](EditorAction a) -> AnyMsg {
            return AnyMsg(Msg(f(std::move(a))));
        };
        return *this;
    }
    template <class F>
    Element& key_binding_impl(F f) {
        expect("key_binding()", Kind::TextEditor, Kind::TextInput).key_binding =
            [f = std::move(f)](const KeyPress& k) -> std::optional<AnyMsg> {
            std::optional<Msg> m = f(k);
            if (!m) return std::nullopt;
            return AnyMsg(std::move(*m));
        };
        return *this;
    }

    template <class S>
    void style_impl(S&& s) {
        using T = std::decay_t<S>;
        Node& n = mut();
        auto fail = [&] { detail::modifier_mismatch("style()", n.kind); };
        auto record = [](auto value) { return [value](const auto&...) { return value; }; };
        switch (n.kind) {
            case Kind::Button:
                if constexpr (std::is_same_v<T, ButtonStyle>) n.style = ButtonStyleFn(record(s));
                else if constexpr (std::is_invocable_r_v<ButtonStyle, T, const Theme&, ButtonStatus>) n.style = ButtonStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::Container:
                if constexpr (std::is_same_v<T, ContainerStyle>) n.style = ContainerStyleFn(record(s));
                else if constexpr (std::is_invocable_r_v<ContainerStyle, T, const Theme&>) n.style = ContainerStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::Text:
            case Kind::Icon:
                if constexpr (std::is_same_v<T, TextStyle>) n.style = TextStyleFn(record(s));
                else if constexpr (std::is_invocable_r_v<TextStyle, T, const Theme&>) n.style = TextStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::TextInput:
                if constexpr (std::is_invocable_r_v<TextInputStyle, T, const Theme&, InputStatus>) n.style = TextInputStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::TextEditor:
                if constexpr (std::is_invocable_r_v<EditorStyle, T, const Theme&, InputStatus>) n.style = EditorStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::PickList:
                if constexpr (std::is_invocable_r_v<PickListStyle, T, const Theme&, PickListStatus>) n.style = PickListStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::Toggler:
                if constexpr (std::is_invocable_r_v<ToggleStyle, T, const Theme&, ToggleStatus, bool>) n.style = ToggleStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::Rule:
                if constexpr (std::is_invocable_r_v<RuleStyle, T, const Theme&>) n.style = RuleStyleFn(std::forward<S>(s));
                else fail();
                break;
            case Kind::TabBar:
                if constexpr (std::is_invocable_r_v<TabBarStyle, T, const Theme&, TabStatus>) n.style = TabBarStyleFn(std::forward<S>(s));
                else fail();
                break;
            default: fail();
        }
    }

    NodePtr node_;
};

#undef CORVANE_UI_MODIFIER

template <class Msg>
struct Widgets {
    using E = Element<Msg>;
    using Children = std::vector<E>;

    static E make(Kind kind) { return E(std::make_shared<Node>(kind)); }
    static E with_children(Kind kind, Children children) {
        auto node = std::make_shared<Node>(kind);
        node->children.reserve(children.size());
        for (auto& c : children) node->children.push_back(c.node());
        return E(std::move(node));
    }
    static E with_child(Kind kind, const E& child) {
        auto node = std::make_shared<Node>(kind);
        node->children.push_back(child.node());
        return E(std::move(node));
    }

    static E column(Children children = {}) { return with_children(Kind::Column, std::move(children)); }
    static E row(Children children = {}) { return with_children(Kind::Row, std::move(children)); }
    // A row that wraps its items onto further lines when it is too narrow.
    static E wrap_row(Children children = {}) { return with_children(Kind::WrapRow, std::move(children)); }
    // Layers drawn over each other, the first at the bottom.
    static E stack(Children layers) { return with_children(Kind::Stack, std::move(layers)); }
    static E container(const E& content) { return with_child(Kind::Container, content); }

    static E text(std::string content) {
        auto node = std::make_shared<Node>(Kind::Text);
        node->text = std::move(content);
        return E(std::move(node));
    }
    // A glyph of the icon font by its name ("trash", "copy").
    static E icon(std::string_view glyph_name) { return icon_text(glyph_text(glyph_name)); }
    static E glyph(char32_t code_point) { return icon_text(utf8_of(code_point)); }

    static E button(const E& content) { return with_child(Kind::Button, content); }
    static E button(std::string label) { return button(text(std::move(label))); }

    static E text_input(std::string placeholder, std::string value) {
        auto node = std::make_shared<Node>(Kind::TextInput);
        node->placeholder = std::move(placeholder);
        node->text = std::move(value);
        return E(std::move(node));
    }

    static E text_editor(const EditorContent& content) {
        auto node = std::make_shared<Node>(Kind::TextEditor);
        node->content = content;
        return E(std::move(node));
    }

    // A drop-down of labels; `on_select` gets the index of the picked one.
    template <class F>
    static E pick_list(std::vector<std::string> labels, std::optional<std::size_t> selected, F on_select) {
        auto node = std::make_shared<Node>(Kind::PickList);
        node->options = std::move(labels);
        node->selected = selected;
        node->on_select = [f = std::move(on_select)](std::size_t i) -> AnyMsg { return AnyMsg(Msg(f(i))); };
        return E(std::move(node));
    }
    // The same over values shown by `label` (a callable returning a string).
    template <class T, class F, class L>
    static E pick_list(const std::vector<T>& values, const std::optional<T>& selected, F on_select, L label) {
        std::vector<std::string> labels;
        labels.reserve(values.size());
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < values.size(); ++i) {
            labels.emplace_back(label(values[i]));
            if (selected && !index && values[i] == *selected) index = i;
        }
        return pick_list(std::move(labels), index,
                         [values, f = std::move(on_select)](std::size_t i) { return f(values.at(i)); });
    }

    static E checkbox(std::string label, bool checked) {
        auto node = std::make_shared<Node>(Kind::Checkbox);
        node->text = std::move(label);
        node->checked = checked;
        return E(std::move(node));
    }
    // A switch with a text label.
    static E toggler(std::string label, bool on) {
        auto node = std::make_shared<Node>(Kind::Toggler);
        node->text = std::move(label);
        node->checked = on;
        return E(std::move(node));
    }

    static E scrollable(const E& content) { return with_child(Kind::Scrollable, content); }

    static E tooltip(const E& content, std::string tip) {
        auto node = std::make_shared<Node>(Kind::Tooltip);
        node->children.push_back(content.node());
        node->text = std::move(tip);
        return E(std::move(node));
    }

    static E image(ImageHandle handle) {
        auto node = std::make_shared<Node>(Kind::Image);
        node->image = std::move(handle);
        return E(std::move(node));
    }

    static E space(Length width, Length height) {
        auto node = std::make_shared<Node>(Kind::Space);
        node->width = width;
        node->height = height;
        return E(std::move(node));
    }
    static E horizontal_space() { return space(Fill, Shrink); }
    static E vertical_space() { return space(Shrink, Fill); }
    // Nothing (an empty element that takes no room).
    static E none() { return space(Shrink, Shrink); }

    static E horizontal_rule(float thickness = 1) { return rule(false, thickness); }
    static E vertical_rule(float thickness = 1) { return rule(true, thickness); }

    template <class F>
    static E tab_bar(std::vector<TabLabel> tabs, std::optional<std::size_t> selected, F on_select) {
        auto node = std::make_shared<Node>(Kind::TabBar);
        node->tabs = std::move(tabs);
        node->selected = selected;
        node->on_select = [f = std::move(on_select)](std::size_t id) -> AnyMsg { return AnyMsg(Msg(f(id))); };
        return E(std::move(node));
    }

    // `menu` builds the menu (a small tree of buttons) when the content is
    // right-clicked; pressing one of its buttons sends its message and
    // closes the menu.
    template <class F>
    static E context_menu(const E& content, F menu) {
        auto node = std::make_shared<Node>(Kind::ContextMenu);
        node->children.push_back(content.node());
        node->menu = [f = std::move(menu)]() -> NodePtr { return E(f()).node(); };
        return E(std::move(node));
    }

    // A spinning-dot progress indicator.
    static E spinner(float size = 32) {
        auto node = std::make_shared<Node>(Kind::Spinner);
        node->width = node->height = px(size);
        return E(std::move(node));
    }

    static E progress_bar(float min, float max, float value) {
        auto node = std::make_shared<Node>(Kind::ProgressBar);
        node->range_min = min;
        node->range_max = max;
        node->value = value;
        return E(std::move(node));
    }

    // Sends its on_show message when its content is first shown.
    static E sensor(const E& content) { return with_child(Kind::Sensor, content); }

    // Built from the size the region is given; called again whenever that
    // size changes. The function may refer to the state it was built from:
    // the renderer calls it only while its tree is the current one.
    template <class F>
    static E responsive(F build) {
        auto node = std::make_shared<Node>(Kind::Responsive);
        node->width = node->height = Fill;
        node->layout = [f = std::move(build)](Size s) -> NodePtr { return E(f(s)).node(); };
        return E(std::move(node));
    }

private:
    static E icon_text(std::string glyph) {
        auto node = std::make_shared<Node>(Kind::Icon);
        node->text = std::move(glyph);
        node->font = FontKind::Icon;
        return E(std::move(node));
    }
    static E rule(bool vertical, float thickness) {
        auto node = std::make_shared<Node>(Kind::Rule);
        node->vertical = vertical;
        node->thickness = thickness;
        if (vertical) {
            node->width = px(thickness);
            node->height = Fill;
        } else {
            node->width = Fill;
            node->height = px(thickness);
        }
        return E(std::move(node));
    }
};

}  // namespace corvane_client::ui::toolkit

// A small window built on the toolkit: a toolbar, a strip of request tabs,
// a URL bar, a body editor and a read-only preview. The renderer tests, the
// keystroke benchmark and the demo program drive it; it is also an example
// of how a view, its messages and its update fit together.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "ui/toolkit/editor.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/toolkit/task.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::demo {

// Messages of one tab's editor, mapped into DemoMessage by the parent.
struct UrlChanged { std::string url; };
struct MethodPicked { std::size_t index; };
struct BodyAction { EditorAction action; };
struct PreviewAction { EditorAction action; };
struct Send {};
struct CopyPreview {};
struct PreviewShown {};
using TabMessage = std::variant<UrlChanged, MethodPicked, BodyAction, PreviewAction, Send, CopyPreview, PreviewShown>;

struct InTab { std::size_t tab; TabMessage message; };
struct SelectTab { std::size_t tab; };
struct NewTab {};
struct CloseTab {};
struct ToggleTheme {};
struct ToggleWrap { bool on; };
struct SubTab { std::size_t id; };
struct Scrolled { Viewport viewport; };
struct Noop {};
using DemoMessage = std::variant<InTab, SelectTab, NewTab, CloseTab, ToggleTheme, ToggleWrap, SubTab, Scrolled, Noop>;

struct DemoTab {
    std::string method = "GET";
    std::string url;
    EditorContent body;
    EditorContent preview;
    std::size_t sends = 0;
    std::size_t previews_shown = 0;
    std::string copied;
};

struct DemoState {
    std::vector<DemoTab> tabs;
    std::size_t active = 0;
    bool dark_mode = true;
    bool wrap = false;
    std::size_t sub_tab = 0;
    Viewport last_scroll;
    std::size_t updates = 0;
};

inline const std::vector<std::string>& demo_methods() {
    static const std::vector<std::string> methods{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
    return methods;
}

// `tabs` tabs, the first showing `preview` in its read-only preview.
DemoState make_demo_state(std::size_t tabs, std::string preview);
Task<DemoMessage> demo_update(DemoState& state, DemoMessage message);
Element<DemoMessage> demo_view(const DemoState& state);
// The title of a tab in the strip: "New Request N" or the URL, cut to 32 characters.
std::string demo_tab_title(const DemoTab& tab, std::size_t index);

}  // namespace corvane_client::ui::views::demo

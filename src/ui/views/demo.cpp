/*
 * Draws a window of request tabs from one `DemoState` and applies the messages its widgets send
 * back. `demo_view` only reads the state; `demo_update` is where a message changes it. Widgets
 * inside a tab speak `TabMessage`, which the view wraps into `InTab` with the tab's index and the
 * update unwraps again for `update_tab`. The view indexes `tabs` with `active` unchecked, so the
 * state should start from `make_demo_state`, which makes at least one tab; the update then keeps
 * the list non-empty and `active` inside it.
 */
#include "ui/views/demo.hpp"

#include <algorithm>

#include "ui/theme/status_colors.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::views::demo {

namespace {

using w = Widgets<views::demo::DemoMessage>;
using tw = Widgets<TabMessage>;

// Joins several lambdas into one callable by inheriting from them and lifting their call operators
// into one overload set, so `std::visit` picks the handler by the message's type. The handler
// lists here have no catch-all, so a new message type without its own handler fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the lambda types be deduced from the braces, since they cannot be written out. Before C++20
// an aggregate like this needs the guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Applies one message to one tab. The message is taken by value and visited as an lvalue, so a
// handler may move strings out of it. `Send` only raises a counter, and `CopyPreview` stores the
// selected text in `copied` as a string of its own.
void update_tab(views::demo::DemoTab& tab, TabMessage message) {
    std::visit(Overloaded{
                   [&](views::demo::UrlChanged& m) { tab.url = std::move(m.url); },
                   [&](views::demo::MethodPicked& m) {
                       // The picker sends a position, not a name: 3 becomes "PATCH". With seven
                       // methods, 7 or more is ignored and the tab keeps its method.
                       if (m.index < demo_methods().size()) tab.method = demo_methods()[m.index];
                   },
                   [&](views::demo::BodyAction& m) { tab.body.perform(m.action); },
                   // The preview is read-only: everything but edits.
                   [&](views::demo::PreviewAction& m) {
                       // This check holds the text fixed even if an edit action gets here. Other
                       // actions must still pass, because `CopyPreview` reads the selection kept
                       // in this same content.
                       if (!m.action.is_edit()) tab.preview.perform(m.action);
                   },
                   [&](views::demo::Send&) { ++tab.sends; },
                   [&](views::demo::CopyPreview&) { tab.copied = std::string(tab.preview.selection()); },
                   [&](views::demo::PreviewShown&) { ++tab.previews_shown; },
               },
               message);
}

Element<TabMessage> url_bar(const views::demo::DemoTab& tab) {
    const auto& methods = demo_methods();
    const auto it = std::find(methods.begin(), methods.end(), tab.method);
    // The picker works with positions while the tab stores the name, so the name is looked up on
    // each pass: "PUT" gives 2. A method missing from the list gives no selection rather than a
    // wrong one.
    const std::optional<std::size_t> selected =
        it == methods.end() ? std::nullopt : std::optional<std::size_t>(it - methods.begin());
    // True once the URL holds any character other than a space or a tab. Until then the Send
    // button is given no message.
    const bool can_send = tab.url.find_first_not_of(" \t") != std::string::npos;
    return tw::row({
               tw::pick_list(methods, selected, [](std::size_t i) { return TabMessage{views::demo::MethodPicked{i}}; })
                   .style(method_pick_list_style(tab.method))
                   .size(13)
                   .padding({7, 10}),
               tw::text_input("Enter a URL or paste cURL", tab.url)
                   .on_input([](std::string url) { return TabMessage{views::demo::UrlChanged{std::move(url)}}; })
                   .on_submit(TabMessage{views::demo::Send{}})
                   .id("url")
                   .size(13)
                   .padding({7, 10})
                   .width(Fill),
               tw::button(tw::row({tw::icon("send").size(13), tw::text(" Send").size(13)}).spacing(4).align_y(Align::Center))
                   .on_press_maybe(can_send ? std::optional<TabMessage>(views::demo::Send{}) : std::nullopt)
                   .style(primary_button_style)
                   .padding({8, 12}),
           })
        .spacing(6)
        .align_y(Align::Center);
}

// Builds the inside of one tab, in its own message type and without knowing its index. The body
// editor is 120 high and the preview takes the rest; `wrap` applies to the preview only. Both
// editors pass the style the opposite of `dark`.
Element<TabMessage> tab_editor(const views::demo::DemoTab& tab, bool wrap, bool dark) {
    auto body = tw::text_editor(tab.body)
                    .on_action([](EditorAction a) { return TabMessage{views::demo::BodyAction{std::move(a)}}; })
                    .placeholder("Request body")
                    .monospace()
                    .size(13)
                    .height(px(120))
                    .width(Fill)
                    .style(code_editor_style(!dark))
                    .id("body");
    // The accessible name follows the content, so an empty preview is announced as empty, in the
    // same words as the placeholder.
    auto preview = tw::text_editor(tab.preview)
                       .on_action([](EditorAction a) { return TabMessage{views::demo::PreviewAction{std::move(a)}}; })
                       .read_only()
                       .wrap(wrap)
                       .placeholder("Empty response body")
                       .accessible_name(tab.preview.text().empty() ? "Empty response body" : "Response body")
                       .monospace()
                       .size(13)
                       .width(Fill)
                       .height(Fill)
                       .style(code_editor_style(!dark))
                       .id("preview");
    // The sensor reports the preview being shown, which `update_tab` counts in `previews_shown`.
    // The menu is passed as a function that builds it, and its one entry needs no data, since the
    // update reads the selection from the tab.
    auto area = tw::context_menu(tw::sensor(preview).on_show(TabMessage{views::demo::PreviewShown{}}), [] {
        return tw::column({tw::button("Copy Selection").on_press(TabMessage{views::demo::CopyPreview{}}).padding({5, 10})});
    });
    return tw::column({url_bar(tab), body, area}).spacing(8).width(Fill).height(Fill);
}

}  // namespace

// A URL of only spaces and tabs counts as empty. The number is the tab's position plus one, so
// index 0 reads "New Request 1", and an untitled tab is renumbered when one before it closes.
std::string demo_tab_title(const views::demo::DemoTab& tab, std::size_t index) {
    if (tab.url.find_first_not_of(" \t") == std::string::npos) return "New Request " + std::to_string(index + 1);
    std::string title = tab.url;
    // Only a lowercase scheme at the very start is cut; `rfind` with position 0 looks nowhere
    // else. The counts 8 and 7 are the lengths of the two prefixes.
    if (title.rfind("https://", 0) == 0) title.erase(0, 8);
    else if (title.rfind("http://", 0) == 0) title.erase(0, 7);
    // Keeps both ends, since the end of a path often tells tabs apart. A 40-byte title keeps bytes
    // 0 to 17 and 27 to 39 with an ellipsis between: 18 + 1 + 13 = 32 characters for ASCII text.
    // The ellipsis itself takes three bytes in UTF-8.
    if (title.size() > 32) title = title.substr(0, 18) + "\xE2\x80\xA6" + title.substr(title.size() - 13);
    return title;
}

views::demo::DemoState make_demo_state(std::size_t tabs, std::string preview) {
    views::demo::DemoState state;
    // Asking for 0 tabs still makes one, which `front()` below and the initial `active` of 0 both
    // need. The template argument is spelled out because 1 is an `int` and `tabs` is not.
    state.tabs.resize(std::max<std::size_t>(1, tabs));
    state.tabs.front().preview.set_text(std::move(preview));
    return state;
}

// Applies one message and returns no follow-up task. `updates` goes up first, so it also counts
// messages that change nothing else, such as `Noop` or one with an index out of range.
Task<views::demo::DemoMessage> demo_update(views::demo::DemoState& state, views::demo::DemoMessage message) {
    ++state.updates;
    std::visit(Overloaded{
                   [&](views::demo::InTab& m) {
                       // The index was fixed when the view was built, so it is checked against the
                       // tabs that exist now; a message for a position past the end is dropped.
                       if (m.tab < state.tabs.size()) update_tab(state.tabs[m.tab], std::move(m.message));
                   },
                   [&](SelectTab& m) {
                       if (m.tab < state.tabs.size()) state.active = m.tab;
                   },
                   [&](NewTab&) {
                       state.tabs.emplace_back();
                       // The new tab was added at the end, so the last index selects it.
                       state.active = state.tabs.size() - 1;
                   },
                   [&](CloseTab&) {
                       // The last tab cannot be closed, which keeps `active` valid and the
                       // subtraction below from wrapping around.
                       if (state.tabs.size() < 2) return;
                       state.tabs.erase(state.tabs.begin() + static_cast<std::ptrdiff_t>(state.active));
                       // The number stays the same where it can, so the tab after the closed one
                       // becomes active. Closing the last of three gives min(2, 1) = 1, the new
                       // last tab. This has to follow the erase, which needs the old index and
                       // changes the size.
                       state.active = std::min(state.active, state.tabs.size() - 1);
                   },
                   [&](ToggleTheme&) { state.dark_mode = !state.dark_mode; },
                   [&](views::demo::ToggleWrap& m) { state.wrap = m.on; },
                   [&](views::demo::SubTab& m) { state.sub_tab = m.id; },
                   [&](views::demo::Scrolled& m) { state.last_scroll = m.viewport; },
                   [&](Noop&) {},
               },
               message);
    return Task<views::demo::DemoMessage>::none();
}

// Builds the whole window from the state, top to bottom, and stores nothing between passes.
Element<views::demo::DemoMessage> demo_view(const views::demo::DemoState& state) {
    const bool dark = state.dark_mode;
    const auto palette = app_palette(dark);

    // The theme button's icon and tip show what a press leads to, not the current theme: a sun
    // while dark, a moon while light.
    auto toolbar = w::container(
                       w::wrap_row({
                           w::text("Corvane").size(15).semibold(),
                           w::tooltip(w::button(w::icon(dark ? "sun" : "moon").size(15))
                                          .on_press(views::demo::DemoMessage{ToggleTheme{}})
                                          .style(secondary_button_style)
                                          .padding(8),
                                      dark ? "Switch to light mode" : "Switch to dark mode"),
                           w::toggler("Wrap", state.wrap).on_toggle([](bool on) { return views::demo::DemoMessage{views::demo::ToggleWrap{on}}; }).size(13),
                           w::button(w::row({w::icon("history").size(14), w::text("History").size(13)}).spacing(6))
                               .on_press(views::demo::DemoMessage{Noop{}})
                               .style(chip_button_style(false))
                               .padding({7, 9}),
                       })
                           .spacing(10)
                           .align_y(Align::Center))
                       .style(header_bar_style)
                       .padding({8, 12})
                       .width(Fill);

    // The number of tabs varies, so the row is filled in a loop. Each button carries its own
    // position in `SelectTab`, and the same position numbers untitled tabs.
    auto strip = w::row();
    strip.spacing(4);
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const auto& tab = state.tabs[i];
        strip.push(w::button(w::row({w::text(tab.method).size(11).semibold().color(method_badge_color(dark, tab.method)),
                                     w::text(demo_tab_title(tab, i)).size(13)})
                                 .spacing(7)
                                 .align_y(Align::Center))
                       .on_press(views::demo::DemoMessage{SelectTab{i}})
                       .style(chip_button_style(i == state.active))
                       .padding({7, 10}));
    }
    // Close has a message only from two tabs up, the same limit `demo_update` applies. The two
    // buttons stand outside the scrollable, so they stay in place while the strip scrolls
    // sideways; its viewport is stored in `last_scroll`.
    auto tab_bar = w::container(w::row({
                                           w::tooltip(w::button(w::icon("plus").size(15))
                                                          .on_press(views::demo::DemoMessage{NewTab{}})
                                                          .style(secondary_button_style)
                                                          .padding(7),
                                                      "New HTTP request"),
                                           w::tooltip(w::button(w::icon("x").size(15))
                                                          .on_press_maybe(state.tabs.size() >= 2
                                                                              ? std::optional<views::demo::DemoMessage>(CloseTab{})
                                                                              : std::nullopt)
                                                          .style(secondary_button_style)
                                                          .padding(7),
                                                      "Close active request"),
                                           w::scrollable(strip)
                                               .direction(ScrollDirection::Horizontal)
                                               .scrollbar_width(4)
                                               .on_scroll([](const Viewport& v) { return views::demo::DemoMessage{views::demo::Scrolled{v}}; })
                                               .id("request-tabs")
                                               .width(Fill),
                                       })
                                       .spacing(8)
                                       .align_y(Align::Center))
                       .style(header_bar_style)
                       .padding({7, 12})
                       .width(Fill);

    // The index is copied so that the lambda below holds a value, not a reference into the state.
    // Messages from this editor then go to the tab it was drawn for, even if `active` has changed
    // by the time they arrive.
    const std::size_t index = state.active;
    auto editor = tab_editor(state.tabs[index], state.wrap, state.dark_mode)
                      .map([index](TabMessage m) { return views::demo::DemoMessage{views::demo::InTab{index, std::move(m)}}; });
    auto response = w::column({
                        w::tab_bar({{0, "Body", ""}, {1, "Headers", ""}, {2, "Timeline", ""}}, state.sub_tab,
                                   [](std::size_t id) { return views::demo::DemoMessage{views::demo::SubTab{id}}; })
                            .size(12)
                            .width(px(300))
                            .id("response-tabs"),
                        editor,
                    })
                        .spacing(6)
                        .width(Fill)
                        .height(Fill);

    // The bars take their own height and the response area fills what is left, which gives the
    // preview inside it its room.
    auto page = w::container(w::column({toolbar, w::horizontal_rule(), tab_bar, w::horizontal_rule(),
                                        w::container(response).padding({6, 12}).width(Fill).height(Fill)})
                                 .width(Fill)
                                 .height(Fill))
                    .style(page_style)
                    .width(Fill)
                    .height(Fill);
    (void)palette;
    return page;
}

}  // namespace corvane_client::ui::views::demo

// The assistant's chat page, its empty state and the provider picker.
#include <fmt/format.h>

#include "ai/answers.hpp"
#include "common/view_text.hpp"
#include "common/text.hpp"
#include "ui/theme/panel_styles.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/ai_view_parts.hpp"
#include "ui/views/ai_views.hpp"

namespace corvane_client::ui::views {

namespace {

using namespace ai_view;
namespace m = ai::msg;

// Fraction of the scroll range from which the reader counts as being at the end. It sits just
// below 1 so that a small gap still counts: an offset of 0.99 reports true, 0.95 reports false.
constexpr float kFollowThreshold = 0.98f;

// Both views point at string literals in the table below, which live as long as the program, so no
// copy is needed to keep them valid. An entry built from a temporary string would leave them
// dangling.
struct QuickActionButton {
    ai::QuickActionKind kind;
    std::string_view label;
    std::string_view glyph;
};
// The order here is the order of the buttons on the page. quick_actions() loops over the whole
// table, so a new row gets its button without a change there.
constexpr QuickActionButton kQuickActions[] = {
    {ai::QuickActionKind::GenerateRequest, "Generate Request", "send"},
    {ai::QuickActionKind::ExplainResponse, "Explain Response", "info"},
    {ai::QuickActionKind::GenerateScript, "Generate Script", "code"},
    {ai::QuickActionKind::GenerateMockData, "Generate Mock Data", "database"},
    {ai::QuickActionKind::DebugError, "Debug Error", "bug"},
};

// The token count appears only once usage has been recorded. The flexible space after it pushes
// the New chat button to the right edge, whether or not the count is there.
E header_row(const AiAssistantState& ai) {
    views::ai_view::Children items{build_provider_picker(ai)};
    if (ai.last_usage) items.push_back(w::text(fmt::format("{} tokens", ai.last_usage->total_tokens)).size(11));
    items.push_back(w::horizontal_space());
    // With no entries there is nothing to clear, so the button gets no message and cannot be
    // pressed.
    items.push_back(w::button(w::text("New chat").size(12))
                        .on_press_maybe(ai.conversation.empty() ? std::nullopt : std::optional(am(m::NewChat{})))
                        .style(secondary_button_style)
                        .padding({5, 10}));
    return w::row(std::move(items)).spacing(10).align_y(Align::Center);
}

// Builds up to three rows: the main switch, which is always there, the choice of parts while
// attaching is on, and the preview box. The checkboxes show the values in the state and only send
// messages, so a tick changes when the state does.
E context_section(const AiAssistantState& ai, const AppPalette& p) {
    const auto& c = ai.context;
    views::ai_view::Children rows;
    rows.push_back(
        w::row({
                   w::checkbox("Attach HTTP context", c.attach_context)
                       .on_toggle([](bool on) { return am(m::AttachContextToggled{on}); })
                       .size(12),
                   w::button(w::text(c.show_context_preview ? "Hide preview" : "Preview context").size(12))
                       .on_press_maybe(c.attach_context ? std::optional(am(m::ToggleContextPreview{})) : std::nullopt)
                       .style(secondary_button_style)
                       .padding({4, 8}),
                   w::text(c.attach_context ? "The captured data is sent with your message" : "Workspace context is off")
                       .size(11)
                       .color(p.text_muted),
               })
            .spacing(10)
            .align_y(Align::Center));
    if (c.attach_context) {
        // The parameter make is generic because each checkbox has its own message type. It is
        // captured by value, since the toggle handler runs long after this function has returned
        // and a reference would dangle.
        auto option = [](std::string label, bool on, auto make) {
            return w::checkbox(std::move(label), on).on_toggle([make](bool v) { return am(make(v)); }).size(12);
        };
        rows.push_back(w::row({
                                  option("URL", c.context_include_url, [](bool v) { return m::IncludeUrlToggled{v}; }),
                                  option("Headers", c.context_include_headers,
                                         [](bool v) { return m::IncludeHeadersToggled{v}; }),
                                  option("Text bodies", c.context_include_bodies,
                                         [](bool v) { return m::IncludeBodiesToggled{v}; }),
                                  option("Environment", c.context_include_environment,
                                         [](bool v) { return m::IncludeEnvironmentToggled{v}; }),
                                  w::button(w::text("Refresh from active tab").size(12))
                                      .on_press(am(m::RefreshContext{}))
                                      .style(secondary_button_style)
                                      .padding({4, 8}),
                              })
                           .spacing(12)
                           .align_y(Align::Center));
    }
    // The context is optional, so it is tested before its text is read; the preview needs both a
    // built context and the preview flag.
    if (ai.ai_context && c.show_context_preview) {
        // The height is fixed and the text scrolls inside it, so a long context cannot squeeze the
        // conversation off the page.
        rows.push_back(w::container(w::scrollable(w::text(ai.ai_context->text).size(11).monospace().width(Fill)).width(Fill))
                           .width(Fill)
                           .height(px(100))
                           .padding(10)
                           .style(tooltip_style)
                           .id("ai-context-preview"));
    }
    return w::column(std::move(rows)).spacing(8);
}

// Draws one message; any role other than User is shown as the AI. The index must be the entry's
// position in ai.conversation, because the Copy and Open request messages carry it in place of the
// text.
E entry_block(const ai::AiChatEntry& entry, std::size_t index, const AppPalette& p) {
    const bool user = entry.role == ai::ChatRole::User;
    const Color role_color = user ? p.primary : p.accent;
    views::ai_view::Children header{
        w::icon(user ? "user" : "sparkles").size(11).color(role_color),
        w::text(user ? "You" : "AI").size(11).semibold().color(role_color),
        w::text(entry.time).size(10).color(p.text_muted),
    };
    if (entry.interrupted) header.push_back(w::text("Interrupted").size(10).color(p.warning));
    views::ai_view::Children body{w::row(std::move(header)).spacing(6).align_y(Align::Center)};
    // The placeholder stands only until the first text arrives. From then on the partial answer is
    // drawn by the other branch, though still without buttons.
    if (entry.streaming && entry.content.empty()) {
        body.push_back(w::row({w::text("Thinking").size(13).color(p.text_secondary),
                               w::text("...").size(13).color(p.text_secondary)})
                           .spacing(2));
    } else {
        // An answer comes from outside: its first part only when it is long.
        body.push_back(w::text(view_text::with_note(view_text::as_received(entry.content))).size(13).width(Fill));
    }
    // The buttons wait for a finished answer with some text, so a half-received one cannot be
    // copied or opened from here.
    if (!user && !entry.content.empty() && !entry.streaming) {
        views::ai_view::Children actions{w::button(icon_label("copy", "Copy", 10, 10))
                             .on_press(am(m::CopyMessage{index}))
                             .style(ghost_button_style)
                             .padding({3, 6})};
        // The interrupted flag is tested first, so an answer that was cut off is never parsed. The
        // parse result serves only as a yes or no for showing the button; it is not passed on with
        // the message.
        if (!entry.interrupted && ai::parse_generated_request(entry.content))
            actions.push_back(w::button(icon_label("arrow-right", "Open request", 11, 11))
                                  .on_press(am(m::OpenRequestFromMessage{index}))
                                  .style(accent_button_style)
                                  .padding({4, 10}));
        body.push_back(w::row(std::move(actions)).spacing(6).align_y(Align::Center));
    }
    // Two containers are needed: this inner one caps the width of the bubble, while the outer one
    // fills the row so that the bubble can be aligned right for the user and left for the AI.
    auto block = w::container(w::column(std::move(body)).spacing(6))
                     .padding(10)
                     .max_width(user ? 500 : 700)
                     .style(outlined_box_style(user ? p.tinted_surface : p.surface, p.border, 8));
    return w::container(std::move(block))
        .width(Fill)
        .align_x(user ? Align::End : Align::Start)
        .key(std::to_string(index));
}

// The empty state is told whether any provider exists, which decides between an invitation to chat
// and a prompt to set one up.
E conversation(const AiAssistantState& ai, const AppPalette& p) {
    if (ai.conversation.empty())
        return w::container(view_ai_empty_state(!ai.providers.empty(), p)).width(Fill).height(Fill).center();
    views::ai_view::Children blocks;
    for (std::size_t i = 0; i < ai.conversation.size(); ++i) blocks.push_back(entry_block(ai.conversation[i], i, p));
    return w::scrollable(w::column(std::move(blocks)).spacing(10).padding({4, 12, 4, 4}).width(Fill))
        .on_scroll([](const Viewport& v) {
            // Sent on scrolling with a plain true or false, so the handler needs no knowledge of
            // the threshold.
            return am(m::FollowLatestChanged{v.relative_offset_y() >= kFollowThreshold});
        })
        .width(Fill)
        .height(Fill)
        .id(std::string(ai::kChatMessagesId));
}

// The row wraps, so the buttons continue on a further line when the panel is narrow. Each message
// carries just the kind; the label is for display only.
E quick_actions() {
    views::ai_view::Children buttons;
    for (const auto& q : kQuickActions)
        buttons.push_back(w::button(icon_label(q.glyph, std::string(q.label), 11, 11))
                              .on_press(am(m::QuickAction{q.kind}))
                              .style(soft_button_style)
                              .padding({5, 9}));
    return w::wrap_row(std::move(buttons)).spacing(6);
}

// The text belongs to the caller. Edits leave here as ComposerEdit messages and do not touch
// content directly, so typed text shows up once that message has been applied.
E composer(const AiAssistantState& ai, const EditorContent& content) {
    auto editor = w::text_editor(content)
                      .placeholder("Ask about an API\u2026")
                      .on_action([](EditorAction a) {
                          return panel_msg(AiPanelAction::ComposerEdit{std::move(a)});
                      })
                      .key_binding([](const KeyPress& key) -> std::optional<Message> {
                          // Only the Ctrl flag is tested, so Ctrl+Shift+Enter matches too, while
                          // Enter alone gives no message here.
                          if (key.named == NamedKey::Enter && key.modifiers.ctrl) return am(m::SendMessage{});
                          return std::nullopt;
                      })
                      .wrap()
                      .size(13)
                      .width(Fill)
                      .height(px(74))
                      .style(text_editor_style)
                      .id(std::string(ai::kChatComposerId));
    // Stop and Send share one place, chosen by the streaming flag. Send is disabled only for text
    // of length zero; a single space is enough to enable it.
    E action = ai.streaming ? w::button(icon_label("square", "Stop", 13, 12))
                                  .on_press(am(m::StopGeneration{}))
                                  .style(danger_button_style)
                                  .padding({5, 12})
                            : w::button(icon_label("send", "Send", 13, 12))
                                  .on_press_maybe(content.text().empty() ? std::nullopt
                                                                         : std::optional(am(m::SendMessage{})))
                                  .style(primary_button_style)
                                  .padding({5, 12});
    return w::column({
                         std::move(editor),
                         w::row({w::text(fmt::format("{} to send", "Ctrl+Enter")).size(11), w::horizontal_space(),
                                 std::move(action)})
                             .align_y(Align::Center),
                     })
        .spacing(6);
}

}  // namespace

// The labels are built in the order of ai.providers, so a position in the list is also the
// provider's index. A provider named A with model B reads "A / B".
E build_provider_picker(const AiAssistantState& ai) {
    std::vector<std::string> labels;
    for (const auto& p : ai.providers) labels.push_back(fmt::format("{} / {}", p.name, p.model));
    std::optional<std::size_t> selected;
    // A stored index can outlive a list that has become shorter. With two providers, index 2 is
    // dropped and the placeholder is shown instead.
    if (ai.selected_provider && *ai.selected_provider < labels.size()) selected = ai.selected_provider;
    // The handler keeps its own copy of the labels because the local vector is gone by the time
    // the user picks. Both label and index are sent, and at() throws on a bad index where [] would
    // read past the end.
    return w::pick_list(labels, selected,
                        [labels](std::size_t i) { return am(m::ChatProviderSelected{labels.at(i), i}); })
        .placeholder("Select provider")
        .size(12)
        .style(pick_list_style)
        .id("ai-provider-picker");
}

// One flag switches the title, the hint and the button together, so the text always fits what the
// user can do next.
E view_ai_empty_state(bool has_provider, const AppPalette& p) {
    views::ai_view::Children items{
        w::icon("sparkles").size(28).color(p.accent),
        w::text(has_provider ? "Start a conversation" : "Connect an AI provider").size(19).semibold(),
        w::text(has_provider ? "Ask about an API or choose a quick action below."
                             : "Configure a provider to generate requests, explain responses and create mock data.")
            .size(13)
            .color(p.text_secondary)
            .align_x(Align::Center)
            .width(Fill),
    };
    if (!has_provider)
        items.push_back(w::button(w::text("Configure provider").size(13))
                            .on_press(am(m::ToggleAiSettings{}))
                            .style(primary_button_style)
                            .padding({6, 12}));
    return w::column(std::move(items)).spacing(10).align_x(Align::Center).max_width(400).padding(18);
}

// Stacks the page from top to bottom. The conversation is set to fill the height, so it takes the
// space the other parts leave and the composer stays at the bottom.
E view_ai_chat(const AiAssistantState& ai, const EditorContent& content, const AppPalette& p) {
    views::ai_view::Children column{header_row(ai), context_section(ai, p), w::horizontal_rule(1).style(divider_style),
                    conversation(ai, p)};
    // Offered only while the view is not following the newest message and there is a message to
    // jump to.
    if (!ai.follow_latest && !ai.conversation.empty())
        column.push_back(w::button(w::text("Jump to latest").size(12))
                             .on_press(am(m::JumpToLatest{}))
                             .style(secondary_button_style)
                             .padding({4, 10}));
    if (ai.chat_error)
        column.push_back(w::container(w::text(*ai.chat_error).size(12).color(p.danger).width(Fill))
                             .width(Fill)
                             .padding(8)
                             .style(error_box_style));
    // Hidden while an answer is streaming. They must stay beneath the conversation, since the
    // empty state tells the user to choose a quick action below.
    if (!ai.streaming) column.push_back(quick_actions());
    column.push_back(w::horizontal_rule(1).style(divider_style));
    column.push_back(composer(ai, content));
    return w::column(std::move(column)).spacing(10).padding({10, 14}).width(Fill).height(Fill);
}

}  // namespace corvane_client::ui::views

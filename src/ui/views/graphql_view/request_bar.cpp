/*
 * Builds the two rows above the request sections: the endpoint with its Send button, and the
 * options with the actions on the request. Nothing is changed here; each control sends a message,
 * and the tab's state decides which controls exist, what they say and whether they can be pressed.
 * A control that must not act now is mostly kept in place without a message, so the rows don't
 * jump while a request or subscription changes state.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/overloaded.hpp"
#include "ui/views/graphql_view/view_parts.hpp"
#include "ui/views/view_pieces.hpp"

namespace corvane_client::ui::views::graphql_view {

namespace {

// Only the Sending alternative counts; whatever else the request state holds leaves the endpoint
// bar free to send.
bool is_sending(const GraphQLTabState& tab) {
    return std::holds_alternative<app::GraphQLRequestState::Sending>(tab.response.request_state.value);
}

// The order is part of the contract with options_row: entry 0 follows the appearance, and entry i
// + 1 stands for theme byte i. Moving a label without changing the theme bytes would make the list
// select a different theme than it shows.
std::vector<std::string> theme_labels() {
    return {"Match appearance", "Solarized Dark", "Mocha", "Ocean", "Eighties", "Inspired GitHub"};
}

}  // namespace

E endpoint_bar(const GraphQLTabState& tab, bool dark) {
    // Decides for both Enter in the field and the Send button, so a second request can't be
    // started from here while one is under way or the endpoint isn't ready.
    const bool can_send = !is_sending(tab) && endpoint_ready(tab);
    auto input = w::text_input("GraphQL endpoint URL", tab.endpoint)
                     .on_input([](std::string t) { return GM{GM::EndpointChanged{std::move(t)}}; })
                     .size(13)
                     .padding({8, 10})
                     .width(Fill)
                     .style(text_input_style)
                     .id("graphql-endpoint");
    // Attached only when sending is allowed, and before the input is moved into the row.
    if (can_send) input = std::move(input).on_submit(GM{GM::Execute{}});
    return w::row({
                      w::text("POST").size(12).semibold().color(dark ? Color::rgb(0.468f, 0.658f, 0.924f)
                                                                     : Color::rgb(0.114f, 0.306f, 0.847f)),
                      std::move(input),
                      w::button(is_sending(tab) ? icon_label<GM>("loader", "Sending…") : icon_label<GM>("send", "Send"))
                          .on_press_maybe(can_send ? std::optional<GM>(GM{GM::Execute{}}) : std::nullopt)
                          .padding({8, 14})
                          .style(primary_button_style)
                          .id("graphql-send"),
                  })
        .spacing(8)
        .padding({10, 12})
        .align_y(Align::Center);
}

// Items are pushed in the order they appear. Some are left out on the schema section and some
// depend on the tab's state, so the row's length varies and the items may wrap.
E options_row(const GraphQLTabState& tab) {
    const bool on_schema = tab.section == kGraphQLSchemaSection;
    std::vector<E> items;
    items.push_back(w::text_input("Operation name (optional)", tab.operation_name)
                        .on_input([](std::string t) { return GM{GM::OperationNameChanged{std::move(t)}}; })
                        .width(px(188))
                        .size(13)
                        .padding({6, 8})
                        .style(text_input_style)
                        .id("graphql-operation-name"));
    // The field shows the stored number of seconds, while each keystroke sends the raw text;
    // turning it into a number is left to the handler. The accessible name repeats the caption,
    // which is a separate element.
    items.push_back(w::row({
                               w::text("Timeout (s)").size(12),
                               w::text_input("30", std::to_string(tab.config.timeout.secs))
                                   .on_input([](std::string t) { return GM{GM::TimeoutChanged{std::move(t)}}; })
                                   .width(px(46))
                                   .size(12)
                                   .padding({6, 6})
                                   .style(text_input_style)
                                   .accessible_name("Timeout (s)")
                                   .id("graphql-timeout"),
                           })
                        .spacing(6)
                        .align_y(Align::Center));
    if (!on_schema) {
        // Off while a schema is being fetched, so that presses don't start a second fetch. It is
        // independent of a request being sent.
        const bool can = !tab.schema.fetching_schema && endpoint_ready(tab);
        items.push_back(w::button(w::text("Introspect").size(13))
                            .on_press_maybe(can ? std::optional<GM>(GM{GM::Introspect{}}) : std::nullopt)
                            .padding({5, 10})
                            .style(secondary_button_style));
    }
    // Only opens or closes the two save actions that are appended further down when save_menu_open
    // is set.
    items.push_back(w::button(w::text("Save").size(13))
                        .on_press(GM{GM::ToggleSaveMenu{}})
                        .padding({5, 10})
                        .style(secondary_button_style));
    {
        // These defaults serve the Idle and Failed states, whose cases below are empty, so after a
        // failure the button offers to subscribe again.
        std::string label = "Subscribe";
        std::optional<GM> press = GM{GM::Subscribe{}};
        // Each state has its own case and there is no catch-all, so a state added to the variant
        // fails to compile until it is handled here.
        std::visit(Overloaded{
                       [&](const app::GraphQLSubscriptionState::Idle&) {},
                       [&](const app::GraphQLSubscriptionState::Failed&) {},
                       [&](const app::GraphQLSubscriptionState::Connecting&) {
                           label = "Connecting…";
                           // While connecting the button has no message: it can neither start a
                           // second subscription nor end this one.
                           press.reset();
                       },
                       [&](const app::GraphQLSubscriptionState::Connected&) {
                           label = "Unsubscribe";
                           // Once connected, the same button ends the subscription.
                           press = GM{GM::Unsubscribe{}};
                       },
                   },
                   tab.subscription.state.value);
        items.push_back(w::button(icon_label<GM>("radio", std::move(label)))
                            .on_press_maybe(std::move(press))
                            .padding({5, 10})
                            .style(secondary_button_style)
                            .id("graphql-subscribe"));
    }
    if (!on_schema) {
        items.push_back(w::button(w::text("Prettify").size(13))
                            .on_press(GM{GM::Prettify{}})
                            .padding({5, 10})
                            .style(secondary_button_style));
        // Turns the stored byte into a list position, with 255 going to entry 0 and the others
        // moving up by one: byte 2 selects entry 3.
        const std::size_t selected = tab.highlight_theme == 255 ? 0 : std::size_t(tab.highlight_theme) + 1;
        items.push_back(w::pick_list(theme_labels(), selected,
                                     [](std::size_t i) {
                                         // The reverse of the line that computes `selected`: entry
                                         // 0 sends 255, entry 3 sends byte 2. The two must change
                                         // together.
                                         return GM{GM::HighlightThemeSelected{
                                             i == 0 ? std::uint8_t(255) : static_cast<std::uint8_t>(i - 1)}};
                                     })
                            .size(12)
                            .padding({6, 7})
                            .style(pick_list_style)
                            .id("graphql-code-theme"));
    }
    if (tab.save_menu_open) {
        // Saving to a collection has no message while such a save is in progress, so a second
        // press doesn't repeat it. Saving to the history isn't held back by that flag.
        items.push_back(w::row({
                                   w::button(w::text("Save to History").size(12))
                                       .on_press(GM{GM::SaveToHistory{}})
                                       .padding({5, 10})
                                       .style(secondary_button_style),
                                   w::button(w::text("Save to Collection").size(12))
                                       .on_press_maybe(tab.saving_to_collection
                                                           ? std::nullopt
                                                           : std::optional<GraphQLMessage>(
                                                                 GM{GM::SaveToCollection{std::nullopt, 0}}))
                                       .padding({5, 10})
                                       .style(secondary_button_style),
                               })
                            .spacing(6));
    }
    // There are three outcomes: no result yet adds nothing, an error shows its text in red, and a
    // result without an error shows "Valid". Both texts can use the same id because only one of
    // them is ever made.
    if (tab.validation) {
        if (tab.validation->error)
            items.push_back(w::text(tab.validation->error->to_string()).size(12).color(kErrorRed).id("graphql-validation"));
        else items.push_back(w::text("Valid").size(12).color(kSuccessGreen).id("graphql-validation"));
    }
    // The wrapping row moves items that don't fit onto further lines, which the open save menu or
    // a long validation error can make necessary.
    return w::container(w::wrap_row(std::move(items)).spacing(7).align_y(Align::Center)).padding({0, 12, 7, 12}).width(Fill);
}

}  // namespace corvane_client::ui::views::graphql_view

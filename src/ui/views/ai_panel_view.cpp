// The assistant panel's frame and its mock-data generator.
#include <fmt/format.h>

#include "ai/mock_data.hpp"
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

// The format pick list offers these in array order, and a format missing from the array can't be
// chosen there.
constexpr ai::MockDataFormat kFormats[] = {ai::MockDataFormat::Json, ai::MockDataFormat::Csv, ai::MockDataFormat::Xml};

// Builds the bar above the body for one of two modes, tested on the same ai_settings_open flag
// that view_ai_panel tests first, so bar and body agree. "Done" and "Settings" send the same
// ToggleAiSettings message, one to leave the settings page and one to enter it.
E header(const AiAssistantState& ai) {
    // The settings bar leaves out the tabs and the way back to the request, so "Done" is its only
    // control.
    if (ai.ai_settings_open)
        return w::row({
                          w::text("AI Settings").size(16).semibold(),
                          w::horizontal_space(),
                          w::button(w::text("Done").size(13))
                              .on_press(am(m::ToggleAiSettings{}))
                              .style(secondary_button_style)
                              .padding({5, 10}),
                      })
            .spacing(8)
            .padding({8, 12})
            .align_y(Align::Center);
    // A tab sends the page it stands for, not a flip, so pressing the tab already selected just
    // asks for the current page again. The selected argument affects only the style.
    auto tab = [](std::string label, bool selected, bool mock_page) {
        return w::button(w::text(std::move(label)).size(13))
            .on_press(am(m::MockDataPageSelected{mock_page}))
            .style(chip_button_style(selected))
            .padding({5, 10});
    };
    // The two tabs test mock_data_page in opposite senses, so exactly one of them is drawn as
    // selected.
    return w::wrap_row({
                           w::button(icon_label("arrow-left", "Request", 13, 13))
                               .on_press(am(m::CloseAiPanel{}))
                               .style(secondary_button_style)
                               .padding({5, 10}),
                           w::row({tab("Chat", !ai.mock_data_page, false), tab("Mock Data", ai.mock_data_page, true)})
                               .spacing(4),
                           w::button(w::row({w::icon("settings").size(14), w::text(" Settings").size(13)})
                                         .spacing(2)
                                         .align_y(Align::Center))
                               .on_press(am(m::ToggleAiSettings{}))
                               .style(secondary_button_style)
                               .padding({5, 10}),
                       })
        .spacing(12)
        .padding({8, 12})
        .align_y(Align::Center);
}

// Where the generated data can go on a mock server: the server, the path
// of a new GET endpoint, and the button that adds it.
E mock_server_target(const AiPanelWindowState& panel, const MockServersPage& servers, const AppPalette& p) {
    // With no servers the list would have nothing to offer and the button no target, so a hint
    // takes the place of the whole row.
    if (servers.rows.empty())
        return w::text("Add a mock server on the Mock Server page to serve this data from an endpoint.")
            .size(12)
            .color(p.text_secondary);
    // names and ids run in parallel: the pick list reports a position in names, and the same
    // position in ids gives the server. Both must be filled in the same pass, with nothing skipped
    // in only one of them.
    std::vector<std::string> names;
    std::vector<std::int32_t> ids;
    std::optional<std::size_t> selected;
    for (const auto& row : servers.rows) {
        // Takes the first row when no target has been chosen, otherwise the row with the chosen
        // id. names.size() is read before the push below, so it is this row's own index. If the
        // target is 7 and the rows have ids 3 and 5, selected stays empty and the placeholder
        // shows. Preselecting the first row here doesn't write it to the panel state.
        if (!selected && (!panel.mock_target_server || *panel.mock_target_server == row.config.id))
            selected = names.size();
        // A port of 0 is left off the label: "Orders" with port 8080 reads "Orders (port 8080)",
        // with port 0 just "Orders".
        names.push_back(row.config.port ? fmt::format("{} (port {})", row.config.name, row.config.port) : row.config.name);
        ids.push_back(row.config.id);
    }
    // The server and the path each reach the panel state through their own message as they are
    // edited. The button's AddMockDataToServer carries neither of them, so its handler depends on
    // that state.
    return w::row({
                      w::text("Mock server").size(12).color(p.text_secondary),
                      w::pick_list(names, selected,
                                   [ids](std::size_t i) {
                                       // The closure holds its own copy of ids because it is
                                       // called after this function has returned, when the local
                                       // vector is gone.
                                       return panel_msg(AiPanelAction::MockTargetServerSelected{ids.at(i)});
                                   })
                          .placeholder("Choose mock server")
                          .size(12)
                          .style(pick_list_style)
                          .id("ai-mock-target-server"),
                      w::text("GET").size(12).color(p.text_secondary),
                      w::text_input("/path", panel.mock_target_path)
                          .on_input([](std::string t) {
                              return panel_msg(AiPanelAction::MockTargetPathChanged{std::move(t)});
                          })
                          .size(12)
                          .padding({5, 8})
                          .width(px(180))
                          .style(text_input_style)
                          .id("ai-mock-target-path"),
                      w::button(w::text("Add as endpoint").size(12))
                          .on_press(panel_msg(AiPanelAction::AddMockDataToServer{}))
                          .style(secondary_button_style)
                          .padding({5, 10}),
                  })
        .spacing(8)
        .align_y(Align::Center);
}

}  // namespace

// Builds the generator page from the state alone: the request controls are always there, while the
// error, the result or its placeholder are appended after them. The input fields show what the
// state holds, so typed text appears only once its message has been applied.
E view_mock_data_generator(const AiAssistantState& ai, const AiPanelWindowState& panel, const MockServersPage& servers,
                           const AppPalette& p) {
    // Blocks a second run while one is in progress, and a run with nothing described. The record
    // count plays no part in this test; it is kept as the text that was typed.
    const bool can_generate = !ai.mock_generating && !text::is_blank(ai.mock_description);
    views::ai_view::Children column{
        w::text("Mock Data").size(16).semibold(),
        build_provider_picker(ai),
        w::text_input("Describe the fields and an example record", ai.mock_description)
            .on_input([](std::string t) { return am(m::MockDescriptionChanged{std::move(t)}); })
            .size(13)
            .padding(8)
            .width(Fill)
            .style(text_input_style)
            .id("ai-mock-description"),
        w::row({
                   w::text("Records").size(12),
                   w::text_input("1\u2013100", ai.mock_record_count)
                       .on_input([](std::string t) { return am(m::MockRecordCountChanged{std::move(t)}); })
                       .size(13)
                       .padding(8)
                       .width(px(64))
                       .style(text_input_style)
                       .id("ai-mock-records"),
                   w::pick_list(std::vector<ai::MockDataFormat>(std::begin(kFormats), std::end(kFormats)),
                                std::optional(ai.mock_format),
                                [](ai::MockDataFormat f) { return am(m::MockFormatSelected{f}); },
                                [](ai::MockDataFormat f) { return std::string(ai::mock_data_format_label(f)); })
                       .size(13)
                       .padding(8)
                       .style(pick_list_style)
                       .id("ai-mock-format"),
                   w::button(w::text(ai.mock_generating ? "Generating\u2026" : "Generate").size(13))
                       .on_press_maybe(can_generate ? std::optional(am(m::GenerateMockData{})) : std::nullopt)
                       .style(primary_button_style)
                       .padding({5, 10}),
               })
            .spacing(8)
            .align_y(Align::Center),
    };
    // The error is added above the result area and doesn't replace it, so it can appear together
    // with output that is still in the state.
    if (ai.mock_error) column.push_back(w::text(*ai.mock_error).size(12).color(p.danger).width(Fill));
    if (!ai.mock_output.empty()) {
        // The caption uses mock_output_format, the format of the output on show, not mock_format,
        // the choice for the next run. If JSON was generated and CSV is then picked, the caption
        // still says JSON. Copy and "Open as request body" carry no text in their messages, so the
        // wrapping done for display below doesn't travel with them.
        column.push_back(w::column({
                                       w::row({
                                                  w::text(std::string(ai::mock_data_format_label(ai.mock_output_format)))
                                                      .size(12)
                                                      .color(p.text_secondary),
                                                  w::button(w::text("Copy").size(12))
                                                      .on_press(am(m::CopyMockData{}))
                                                      .style(secondary_button_style)
                                                      .padding({5, 10}),
                                                  w::button(w::text("Open as request body").size(12))
                                                      .on_press(am(m::OpenMockDataAsRequest{}))
                                                      .style(secondary_button_style)
                                                      .padding({5, 10}),
                                              })
                                           .spacing(8)
                                           .align_y(Align::Center),
                                       mock_server_target(panel, servers, p),
                                       w::container(w::scrollable(w::text(view_text::with_note(view_text::as_received(ai.mock_output))).monospace().size(12).width(Fill))
                                                        .scrollbar_width(10)
                                                        .width(Fill)
                                                        .height(Fill))
                                           .width(Fill)
                                           .height(Fill)
                                           .padding(10)
                                           .style(tooltip_style)
                                           .id("ai-mock-output"),
                                   })
                             .spacing(8)
                             .width(Fill)
                             .height(Fill));
    } else {
        // The placeholder fills the same space as the output, so the controls above keep their
        // place when a result arrives.
        column.push_back(w::container(w::text("Generated data will appear here.").size(13).color(p.text_secondary))
                             .width(Fill)
                             .height(Fill)
                             .center());
    }
    return w::column(std::move(column)).spacing(10).padding(16).width(Fill).height(Fill);
}

// Puts the header, a divider and one body page in a column. With no providers the header still
// shows both tabs, but either one leads to the empty state until a provider exists.
E view_ai_panel(const AppState& state) {
    const AiAssistantState& ai = state.ai;
    const AppPalette palette = app_palette(state.dark_mode);
    // The lambda is called at once so that each case can return its own page. The order of the
    // tests matters. Settings must come before the check for providers, or a user with none could
    // never reach the form that adds the first. That check must come before the two pages, so
    // neither is built without a provider.
    E body = [&] {
        if (ai.ai_settings_open) return view_ai_provider_settings(ai, palette);
        // The list is known to be empty here, hence the fixed false for has_provider.
        if (ai.providers.empty())
            return w::container(view_ai_empty_state(false, palette)).width(Fill).height(Fill).center();
        if (!ai.mock_data_page) return view_ai_chat(ai, state.ai_panel.composer, palette);
        return view_mock_data_generator(ai, state.ai_panel, state.mock_servers, palette);
    }();
    return w::column({
                         header(ai),
                         w::horizontal_rule(1).style(divider_style),
                         std::move(body),
                     })
        .width(Fill)
        .height(Fill);
}

}  // namespace corvane_client::ui::views

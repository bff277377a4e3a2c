// The assistant's provider settings page: the saved providers with their
// row actions, the form that adds or edits one, and the chat instructions.
#include <fmt/format.h>

#include "ai/provider_config.hpp"
#include "common/text.hpp"
#include "ui/theme/panel_styles.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/ai_view_parts.hpp"
#include "ui/views/ai_views.hpp"

namespace corvane_client::ui::views {

namespace {

using namespace ai_view;
namespace m = ai::msg;
using persistence::AiProviderKind;

// Secondary-coloured caption text, used above the fields of the form.
E label(std::string text, float size, const AppPalette& p) { return w::text(std::move(text)).size(size).color(p.text_secondary); }

// Gives the plain text fields of this page one look. It sets no id, so callers that need one chain
// it on the result. The API key field is built separately because it also needs masking and its
// own paste handling.
template <class F>
E input(std::string placeholder, std::string value, F on_input) {
    return w::text_input(std::move(placeholder), std::move(value))
        .on_input(std::move(on_input))
        .size(13)
        .padding({6, 8})
        .width(Fill)
        .style(text_input_style);
}

// Passing std::nullopt as the message leaves the button without a press action; this is how
// callers disable it while keeping it in the layout.
E small_button(std::string text, float size, std::optional<Message> message, ButtonStyleFn style) {
    return w::button(w::text(std::move(text)).size(size)).on_press_maybe(std::move(message)).style(std::move(style)).padding({4, 9});
}

// Draws one saved provider with its actions. The row has two states: the usual Edit, Set default
// and Remove, or, once removal has been asked for, a Cancel and confirm pair in their place.
E provider_row(const AiAssistantState& ai, std::size_t index, const AppPalette& p) {
    const auto& provider = ai.providers[index];
    views::ai_view::Children name_line{w::text(provider.name).size(13)};
    if (provider.is_default) name_line.push_back(w::text(" (default)").size(10).color(p.success));
    views::ai_view::Children buttons;
    // Saving and removing block each other: while either runs, no row can ask for or confirm a
    // removal.
    const bool busy = ai.saving_provider || ai.removing_provider;
    // The test for an id has to come first. Two empty optionals compare equal, so without it a
    // provider with no id would show the confirm buttons whenever no removal was pending, and the
    // dereference below would read an empty optional.
    if (provider.id && ai.remove_confirmation == provider.id) {
        buttons.push_back(small_button("Cancel", 11, am(m::CancelRemoveProvider{}), secondary_button_style));
        // Once the removal is running, the label changes and the press action goes away, so it
        // can't be sent twice.
        buttons.push_back(small_button(ai.removing_provider ? "Removing provider..." : "Remove provider and key", 11,
                                       busy ? std::nullopt : std::optional(am(m::RemoveProvider{*provider.id})),
                                       danger_button_style));
    } else {
        // Edit and Set default name the provider by its position in ai.providers, so they also
        // work for a row without an id. Removal goes by id instead.
        buttons.push_back(small_button("Edit", 11, am(m::EditProvider{index}), secondary_button_style));
        // Has no effect to offer on the provider that is already the default, so it is disabled
        // there.
        buttons.push_back(small_button("Set default", 11,
                                       provider.is_default ? std::nullopt : std::optional(am(m::SetDefaultProvider{index})),
                                       secondary_button_style));
        // Only asks for confirmation; RemoveProvider itself is sent from the other branch. A
        // provider without an id has nothing to name in the message, so its button is disabled.
        buttons.push_back(small_button("Remove", 11,
                                       provider.id && !busy ? std::optional(am(m::AskRemoveProvider{*provider.id})) : std::nullopt,
                                       danger_button_style));
    }
    // The key ties the row to its provider rather than to its place in the list. The "new-" prefix
    // keeps the two kinds of key apart: a provider with id 3 gets "3", while one without an id at
    // position 3 gets "new-3".
    return w::container(
               w::row({
                          w::column({
                                        w::row(std::move(name_line)).align_y(Align::Center),
                                        w::text(fmt::format("{} / {}", persistence::ai_provider_kind_label(provider.provider),
                                                            provider.model))
                                            .size(11)
                                            .color(p.text_secondary),
                                    })
                              .spacing(2)
                              .width(Fill),
                          w::row(std::move(buttons)).spacing(6).align_y(Align::Center),
                      })
                   .spacing(10)
                   .align_y(Align::Center))
        .width(Fill)
        .padding(10)
        .style(surface_style)
        .key(provider.id ? std::to_string(*provider.id) : "new-" + std::to_string(index));
}

// Rows must keep the order of ai.providers with none left out, because the index given to each row
// is what its Edit and Set default messages carry.
E saved_providers(const AiAssistantState& ai, const AppPalette& p) {
    views::ai_view::Children rows{w::text("Saved providers").size(13).semibold()};
    for (std::size_t i = 0; i < ai.providers.size(); ++i) rows.push_back(provider_row(ai, i, p));
    return w::column(std::move(rows)).spacing(8).width(Fill);
}

// The order of the tests sets which note wins. A key being typed comes before a stored one, so
// someone replacing a saved key is told that it still has to be saved. Whether a key is needed at
// all matters only when there is neither. The results are string literals, so the returned view
// stays valid.
std::string_view key_note(const AiAssistantState& ai) {
    if (!text::is_blank(ai.form_api_key)) return "Key entered. Save the provider to store it in the system keychain.";
    if (ai.key_stored) return "Key saved in the system keychain. Leave blank to keep it.";
    if (!ai::provider_preset(ai.form_kind).hosted) return "Optional for this provider.";
    return "Required for this provider.";
}

// One form serves both adding and editing; an editing_provider_id in the state switches the title,
// the save label and the Cancel button. The fields themselves come from the form_ values in either
// case.
E form_card(const AiAssistantState& ai, const AppPalette& p) {
    const bool editing = ai.editing_provider_id.has_value();
    const bool keyless = !ai::provider_preset(ai.form_kind).hosted;
    // Tests only that the form is filled in far enough to try a request; nothing is contacted.
    // With a base URL but no key typed or stored, it is true for a kind that isn't hosted and
    // false for a hosted one.
    const bool reachable = !text::is_blank(ai.form_base_url) &&
                           (ai.key_stored || !text::is_blank(ai.form_api_key) || keyless);
    const auto kinds = ai::provider_kinds();
    std::vector<std::string> kind_labels;
    std::optional<std::size_t> kind_index;
    // Labels are pushed in the order of kinds, so a position picked in the list leads straight
    // back to kinds[i]. If form_kind isn't among them, kind_index stays empty and nothing is shown
    // as selected.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        kind_labels.emplace_back(persistence::ai_provider_kind_label(kinds[i]));
        if (kinds[i] == ai.form_kind) kind_index = i;
    }

    views::ai_view::Children model_row{input("Model ID", ai.form_model, [](std::string t) { return am(m::ModelChanged{std::move(t)}); })
                           .id("ai-provider-model")};
    // The list only helps to fill the text field beside it. A pick sends the same ModelChanged as
    // typing does, and the selection is always empty, so the field is the one place that shows the
    // current model.
    if (!ai.model_suggestions.empty())
        model_row.push_back(w::pick_list(ai.model_suggestions, std::nullopt,
                                         [models = ai.model_suggestions](std::size_t i) {
                                             // Reads from the closure's own copy of the
                                             // suggestions, so the index still fits the list that
                                             // was drawn even if the state has changed since.
                                             return am(m::ModelChanged{models.at(i)});
                                         })
                                .placeholder("Choose model")
                                .size(13)
                                .style(pick_list_style));

    // While a fetch runs, the button turns into its cancel button, which is always enabled.
    // Starting a fetch is barred during a connection test, and can_test below bars the reverse.
    E fetch = ai.fetching_models
                  ? small_button("Cancel model fetch", 12, am(m::CancelModelFetch{}), secondary_button_style)
                  : small_button("Fetch models", 12,
                                 reachable && !ai.testing_connection ? std::optional(am(m::FetchModels{})) : std::nullopt,
                                 secondary_button_style);
    // A test needs a model on top of what a fetch needs: with a URL and key but no model ID,
    // "Fetch models" is enabled and "Test connection" is not.
    const bool can_test = reachable && !text::is_blank(ai.form_model) && !ai.testing_connection && !ai.fetching_models;
    E test = small_button(ai.testing_connection ? "Testing\u2026" : "Test connection", 12,
                          can_test ? std::optional(am(m::TestConnection{})) : std::nullopt, secondary_button_style);

    // Rows appear in the order listed. The model row and both buttons are moved in here, so they
    // must not be used after this point.
    views::ai_view::Children rows{
        w::text(editing ? "Edit Provider" : "Add New Provider").size(16).semibold(),
        label("Provider", 12, p),
        w::pick_list(kind_labels, kind_index,
                     [kinds](std::size_t i) { return am(m::ProviderKindSelected{kinds[i]}); })
            .size(13)
            .style(pick_list_style)
            .id("ai-provider-kind"),
        label("Name", 12, p),
        input("Provider name", ai.form_name, [](std::string t) { return am(m::ProviderNameChanged{std::move(t)}); })
            .id("ai-provider-name"),
        w::column({
                      label("API key", 12, p),
                      w::context_menu(w::text_input("Paste or type your API key", ai.form_api_key)
                                          .on_input([](std::string t) { return am(m::ApiKeyChanged{std::move(t)}); })
                                          .on_paste([](std::string t) {
                                              // A paste is trimmed because copied keys often bring
                                              // stray blanks along: "  abc " arrives as "abc".
                                              // Typed text is passed on unchanged. The Paste entry
                                              // in the menu below sends PasteApiKey without any
                                              // text.
                                              return am(m::ApiKeyChanged{std::string(text::trim(t))});
                                          })
                                          .secure()
                                          .size(13)
                                          .padding({6, 8})
                                          .width(Fill)
                                          .style(text_input_style)
                                          .id(std::string(ai::kApiKeyInputId)),
                                      [] {
                                          // The key field's right-click menu: paste the clipboard into it.
                                          return w::container(w::column({w::button(w::text("Paste").size(13))
                                                                             .on_press(am(m::PasteApiKey{}))
                                                                             .style(secondary_button_style)
                                                                             .padding({6, 12})}))
                                              .padding(4)
                                              .style(panel_style);
                                      }),
                      w::text(std::string(key_note(ai))).size(11).color(p.text_muted),
                  })
            .spacing(4),
        label("Base URL", 12, p),
        input("API endpoint", ai.form_base_url, [](std::string t) { return am(m::BaseUrlChanged{std::move(t)}); })
            .id("ai-provider-base-url"),
        label("Model", 12, p),
        w::row(std::move(model_row)).spacing(6).align_y(Align::Center),
        w::text("Fetch the models available to your account or enter a model ID.").size(11).color(p.text_muted),
        w::row({std::move(fetch), std::move(test)}).spacing(8),
    };
    // No status means there is no result to report, so no row is added. Otherwise the row shows
    // either a fixed success line or the error text from the status.
    if (ai.form_status) {
        rows.push_back(ai.form_status->success
                           ? w::text("The selected model accepted the test request").size(12).color(p.success)
                           : w::text(ai.form_status->error).size(12).color(p.danger).width(Fill));
    }
    // "8192" and "0.7" are placeholders for empty fields, not values put into the state. Both
    // fields pass on raw text; nothing is parsed or range-checked here.
    rows.push_back(w::row({
                              w::column({label("Max tokens", 12, p),
                                         input("8192", ai.form_max_tokens,
                                               [](std::string t) { return am(m::MaxTokensChanged{std::move(t)}); })})
                                  .spacing(4)
                                  .width(Fill),
                              w::column({label("Temperature", 12, p),
                                         input("0.7", ai.form_temperature,
                                               [](std::string t) { return am(m::TemperatureChanged{std::move(t)}); })})
                                  .spacing(4)
                                  .width(Fill),
                          })
                       .spacing(12));
    // Same rule as in provider_row: a running save or removal blocks a new save. Unlike the test
    // button, this one doesn't look at the contents of the fields.
    const bool busy = ai.saving_provider || ai.removing_provider;
    // Saving is tested first, so the progress text shows for both an added and an edited provider.
    // The leading blank sets the text off from the icon.
    const char* save_text = ai.saving_provider ? " Saving provider..." : editing ? " Save Changes" : " Add Provider";
    views::ai_view::Children save{w::button(w::row({w::icon("check").size(14), w::text(save_text).size(13)})
                                .spacing(2)
                                .align_y(Align::Center))
                      .on_press_maybe(busy ? std::nullopt : std::optional(am(m::SaveProvider{})))
                      .style(primary_button_style)
                      .padding({6, 12})};
    // The saved list is hidden during an edit, so Cancel offers a way back to it without saving.
    // When adding, there is no edit to leave.
    if (editing)
        save.push_back(w::button(w::text("Cancel").size(12))
                           .on_press(am(m::CancelProviderEdit{}))
                           .style(ghost_button_style)
                           .padding({5, 10}));
    rows.push_back(w::row(std::move(save)).spacing(8).align_y(Align::Center));
    return w::container(w::column(std::move(rows)).spacing(8).width(Fill)).width(Fill).padding(16).style(panel_style);
}

}  // namespace

// Stacks the saved providers, the form and the chat instructions in one scrolling column.
E view_ai_provider_settings(const AiAssistantState& ai, const AppPalette& p) {
    views::ai_view::Children column;
    // Hiding the list during an edit keeps its Remove and Edit buttons out of reach while the form
    // is tied to one provider. An empty list is skipped so that its heading doesn't stand alone.
    if (!ai.editing_provider_id && !ai.providers.empty()) column.push_back(saved_providers(ai, p));
    column.push_back(form_card(ai, p));
    // The instructions sit outside the form card because they don't belong to a provider: each
    // change goes out in its own message, apart from the card's save button.
    column.push_back(w::column({
                                   w::text("Chat instructions").size(13),
                                   input("Extra instructions for the assistant...", ai.chat_instructions,
                                         [](std::string t) { return am(m::ChatInstructionsChanged{std::move(t)}); })
                                       .id("ai-chat-instructions"),
                               })
                         .spacing(6));
    // The inner column stops growing at 720 and is centred, while the scroll area itself takes the
    // full width.
    return w::scrollable(w::container(w::column(std::move(column)).spacing(16).max_width(720).width(Fill))
                             .width(Fill)
                             .padding(16)
                             .align_x(Align::Center))
        .width(Fill)
        .height(Fill)
        .id("ai-settings");
}

}  // namespace corvane_client::ui::views

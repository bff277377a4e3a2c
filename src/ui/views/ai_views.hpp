// The assistant panel: its frame (the way back to the request, the "Chat"
// and "Mock Data" tabs, the settings switch), the chat page, the empty
// state, the provider picker, the provider settings page and the mock-data
// generator. Pure functions of the state and the palette; every control
// emits the window's message `Ai` with an assistant message or one of the
// panel's own actions.
#pragma once

#include "ui/app/ai_panel.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/theme/palette.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views {

// The workspace area in AI mode.
Element<Message> view_ai_panel(const AppState& state);

Element<Message> view_ai_chat(const AiAssistantState& ai, const EditorContent& composer, const AppPalette& palette);
Element<Message> view_ai_empty_state(bool has_provider, const AppPalette& palette);
Element<Message> build_provider_picker(const AiAssistantState& ai);
Element<Message> view_ai_provider_settings(const AiAssistantState& ai, const AppPalette& palette);
// The "Mock Data" tab: the request form, the result and what can be done
// with it (copy, open as a request body, add to a mock server).
Element<Message> view_mock_data_generator(const AiAssistantState& ai, const AiPanelWindowState& panel,
                                          const MockServersPage& servers, const AppPalette& palette);

}  // namespace corvane_client::ui::views

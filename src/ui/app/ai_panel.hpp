// What the window keeps of the assistant panel beside the assistant's own
// state: the composer's editor content (whose text the assistant sees as
// `composer`) and the target of generated mock data on a mock server, with
// the panel actions that change them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ui/toolkit/editor.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

inline constexpr std::string_view kDefaultMockDataPath = "/mock-data";

struct AiPanelWindowState {
    // The editor of "ai-chat-composer".
    EditorContent composer;
    // Where "Add to mock server" puts the generated data: a saved server
    // (none: the first one) and the path of a new GET endpoint.
    std::optional<std::int32_t> mock_target_server;
    std::string mock_target_path{kDefaultMockDataPath};
};

// The panel's own actions; monostate: the message is the assistant's.
struct AiPanelAction {
    struct ComposerEdit { EditorAction action; };
    struct MockTargetServerSelected { std::int32_t server_id = 0; };
    struct MockTargetPathChanged { std::string text; };
    // The user accepts the generated data as a new endpoint of the target
    // server (nothing is stored before).
    struct AddMockDataToServer {};
    std::variant<std::monostate, ComposerEdit, MockTargetServerSelected, MockTargetPathChanged, AddMockDataToServer>
        value;
};

}  // namespace corvane_client::ui::app

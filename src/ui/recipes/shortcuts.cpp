/*
 * Turns a key press no widget consumed into at most one message, looking at the named key first
 * and then at its text; it keeps no state, so subscription() can hand it over as a plain function.
 */
#include "ui/recipes/shortcuts.hpp"

namespace corvane_client::ui::recipes {

std::optional<Message> keyboard_shortcut_message(const WindowEvent& event) {
    if (event.captured || event.kind != WindowEvent::Kind::KeyPressed) return std::nullopt;
    const KeyPress& key = event.key;
    if (!key.modifiers.ctrl) {
        if (key.named == NamedKey::Escape) return Message{Escape{}};
        return std::nullopt;
    }
    switch (key.named) {
        // Only a key without a name goes on to the text match below.
        case NamedKey::None: break;
        case NamedKey::Enter: return Message{SubmitActive{}};
        case NamedKey::ArrowLeft: return Message{PreviousTab{}};
        case NamedKey::ArrowRight: return Message{NextTab{}};
        default: return std::nullopt;
    }
    const std::string& t = key.text;
    if (t.size() != 1) return std::nullopt;
    switch (t[0]) {
        case 'n':
        case 't': return Message{NewTab{}};
        case 'w': return Message{CloseActiveTab{}};
        case 'd': return Message{ToggleTheme{}};
        case '1':
        case '2':
        case '3':
        case '4':
        // The distance from '1' is the zero-based tab index: '1' gives 0, '5' gives 4. Whether
        // that tab exists is not checked here.
        case '5': return Message{SelectTab{static_cast<std::size_t>(t[0] - '1')}};
        case 'f': return Message{Find{}};
        case 'e': return Message{ToggleEnvironments{}};
        case 's': return Message{Collection{CollectionMessage{CollectionMessage::SaveRequest{}}}};
        default: return std::nullopt;
    }
}

}  // namespace corvane_client::ui::recipes

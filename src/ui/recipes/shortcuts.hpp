// The keyboard shortcuts of the window: one pure function from a window
// event to a message.
#pragma once

#include <optional>

#include "ui/toolkit/platform.hpp"
#include "ui/update/message.hpp"
#include "ui/recipes/namespaces.hpp"

namespace corvane_client::ui::recipes {

// Nothing for events a widget consumed and for everything but key presses;
// Escape alone, or Ctrl with Enter, the arrows or one of "ntwd12345fes".
std::optional<Message> keyboard_shortcut_message(const WindowEvent& event);

}  // namespace corvane_client::ui::recipes

// The window's update function: changes the state for one message and
// returns the background work that follows (the empty task when none).
#pragma once

#include "ui/update/message.hpp"
#include "ui/update/namespaces.hpp"

namespace corvane_client::ui::update {

// Before each message the toasts whose time is up are removed.
AppTask update(AppState& state, Message message);

}  // namespace corvane_client::ui::update

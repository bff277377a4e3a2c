// The renderer turns the toolkit's element tree into widgets: inside
// corvane_client::ui::qt the toolkit's names (and the look's) are reached
// by their plain names; the window's state and messages are qualified.
#pragma once

#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::qt {
using namespace corvane_client::ui::toolkit;
}  // namespace corvane_client::ui::qt

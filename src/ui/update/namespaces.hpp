// The messages and `update` work on the window's state: inside
// corvane_client::ui::update its names (and the toolkit's and the look's
// below it) are reached by their plain names.
#pragma once

#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::update {
using namespace corvane_client::ui::app;
}  // namespace corvane_client::ui::update

// The recipes (shortcuts, subscriptions) stand on the messages and the state: inside
// corvane_client::ui::recipes the names of update, app, toolkit and theme
// are reached by their plain names.
#pragma once

#include "ui/update/namespaces.hpp"

namespace corvane_client::ui::recipes {
using namespace corvane_client::ui::update;
}  // namespace corvane_client::ui::recipes

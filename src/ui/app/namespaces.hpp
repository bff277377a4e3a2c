// The window's state is made of the toolkit's records (and, through it,
// the look's): inside corvane_client::ui::app they are reached by their
// plain names.
#pragma once

#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::app {
using namespace corvane_client::ui::toolkit;
}  // namespace corvane_client::ui::app

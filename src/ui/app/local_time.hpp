#pragma once

#include <string>
#include <string_view>
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

// Whole Unix seconds in decimal (an optional sign in front) written in the
// local time zone with a strftime pattern; any other text, or a time the
// system cannot convert, is given back unchanged.
std::string local_time_text(std::string_view unix_seconds, const char* pattern);

}  // namespace corvane_client::ui::app

// The embedded icon font "lucide" (the TrueType file of the lucide-static
// package, built into the program).
#pragma once

#include <cstdint>
#include <span>
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

std::span<const std::uint8_t> lucide_font_bytes();

}  // namespace corvane_client::ui::qt

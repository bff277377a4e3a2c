// The embedded logo: a PNG of our own (assets/logo.png), built into the
// program as a generated source.
#pragma once

#include <cstdint>
#include <span>
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

std::span<const std::uint8_t> logo_png_bytes();

}  // namespace corvane_client::ui::app

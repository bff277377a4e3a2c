// Small pieces the request tab's sub-views share: the message and element
// types they build with, the code theme of their editors and the caption
// above a control.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/labels.hpp"
#include "ui/theme/styles.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

using T = TabMessage;
using w = Widgets<TabMessage>;
using E = Element<TabMessage>;

// The code theme of a theme index (Solarized Dark for an unknown one), and
// whether it is the light one.
inline CodeTheme theme_of(std::uint8_t index) { return code_theme_from_byte(index).value_or(CodeTheme::SolarizedDark); }
inline bool light_theme(std::uint8_t index) { return theme_of(index) == CodeTheme::InspiredGitHub; }

// A small secondary text naming the control beside or below it.
inline E caption(std::string text) { return w::text(std::move(text)).size(12).style(secondary_text_style); }

}  // namespace corvane_client::ui::views::http_request_view

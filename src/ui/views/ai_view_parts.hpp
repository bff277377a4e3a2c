// Small pieces the assistant panel's views share.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ui/toolkit/element.hpp"
#include "ui/update/message.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::ai_view {

using w = Widgets<Message>;
using E = Element<Message>;
using Children = w::Children;

// The window's message of an assistant message.
template <class M>
Message am(M m) {
    return Message{Ai{AiMessage{std::move(m)}}};
}

// The window's message of a panel action.
template <class A>
Message panel_msg(A a) {
    return Message{Ai{AiMessage{ai::msg::ComposerAction{}}, AiPanelAction{std::move(a)}}};
}

// A glyph and its label (which begins with a blank).
inline E icon_label(std::string_view glyph, std::string label, float icon_size, float label_size) {
    return w::row({w::icon(glyph).size(icon_size), w::text(" " + std::move(label)).size(label_size)})
        .spacing(2)
        .align_y(Align::Center);
}

}  // namespace corvane_client::ui::views::ai_view

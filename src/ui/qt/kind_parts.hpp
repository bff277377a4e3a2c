// The parts of the element kinds, one factory per file of kinds.
#pragma once

#include <memory>

#include "ui/qt/renderer_impl.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

// Column, Row, WrapRow, Stack, Container, Space and Responsive (kind_boxes.cpp).
std::unique_ptr<KindPart> make_box_part(Kind kind);
// Text, Icon and Image (kind_labels.cpp).
std::unique_ptr<KindPart> make_label_part(Kind kind);
// Button (kind_button.cpp).
std::unique_ptr<KindPart> make_button_part();
// Checkbox and Toggler (kind_toggles.cpp).
std::unique_ptr<KindPart> make_toggle_part(Kind kind);
// TextInput (kind_text_input.cpp).
std::unique_ptr<KindPart> make_text_input_part();
// TextEditor (kind_text_editor.cpp).
std::unique_ptr<KindPart> make_text_editor_part();
// PickList and TabBar (kind_choices.cpp).
std::unique_ptr<KindPart> make_choice_part(Kind kind);
// Scrollable (kind_scrollable.cpp).
std::unique_ptr<KindPart> make_scrollable_part();
// Rule, Spinner and ProgressBar (kind_indicators.cpp).
std::unique_ptr<KindPart> make_indicator_part(Kind kind);
// Map, Tooltip, ContextMenu and Sensor (kind_decorators.cpp).
std::unique_ptr<KindPart> make_decorator_part(Kind kind);

}  // namespace corvane_client::ui::qt

/*
 * Writes the style sheets of line edits, the code editor, pick lists and tab bars from style
 * records already resolved per status. Each sheet starts with a plain rule that holds what all
 * states share, such as the padding, and the state rules after it override only what differs.
 * Where two state rules weigh the same, Qt takes the later one, so the order of the rules matters.
 * Records are read by position, in the order of the status arrays.
 */
#include "ui/qt/style_sheets.hpp"

#include <algorithm>
#include <cmath>

#include "ui/qt/convert.hpp"
#include "ui/qt/node_values.hpp"

namespace corvane_client::ui::qt {

namespace {

QString border_css(const Border& b) {
    // Widths become whole pixels: 1.5 gives 2px, while 0.4 gives 0px and so no border.
    return QStringLiteral("border: %1px solid %2; border-radius: %3px;")
        .arg(std::lround(b.width))
        .arg(css(b.color))
        .arg(std::lround(b.radius));
}

// The padding that keeps a control's content in place while a border of
// `focus_width` stands where one of `width` stood.
Padding inside_focus(const Padding& pad, float width, float focus_width) {
    // With a border of 1, a focus ring of 3 and a padding of 6, the padding becomes 4 and the
    // content stays put. A padding below the difference stops at 0, and the content then shifts by
    // the rest.
    const float d = focus_width - width;
    return Padding{std::max(0.0f, pad.top - d), std::max(0.0f, pad.right - d), std::max(0.0f, pad.bottom - d),
                   std::max(0.0f, pad.left - d)};
}

}  // namespace

QString input_sheet(const std::array<TextInputStyle, 5>& s, const Padding& pad) {
    const auto block = [](const TextInputStyle& st) {
        return QStringLiteral("background: %1; color: %2; %3 selection-background-color: %4;")
            .arg(css(st.background), css(st.value), border_css(st.border), css(st.selection));
    };
    // Focus stands after hover because both weigh the same; the rule for both together outweighs
    // either. Padding is given once and holds in every state.
    return QStringLiteral("QLineEdit { %1 padding: %2; } QLineEdit:hover { %3 } QLineEdit:focus { %4 } "
                          "QLineEdit:focus:hover { %5 } QLineEdit:disabled { %6 }")
        .arg(block(s[0]), padding_css(pad), block(s[1]), block(s[2]), block(s[3]), block(s[4]));
}

QString editor_sheet(const std::array<EditorStyle, 5>& s) {
    const auto block = [](const EditorStyle& st) { return border_css(st.border); };
    // Only the border follows the state; the background is that of the first record throughout.
    return QStringLiteral("QsciScintilla { %1 background: %2; } QsciScintilla:hover { %3 } QsciScintilla:focus { %4 } "
                          "QsciScintilla:focus:hover { %5 } QsciScintilla:disabled { %6 }")
        .arg(block(s[0]), css(s[0].background), block(s[1]), block(s[2]), block(s[3]), block(s[4]));
}

// The focused pick list: the focus mark's ring for its border, the rest of
// its look as when opened.
QString pick_sheet(const std::array<PickListStyle, 3>& s, const FocusMark& focus, const Padding& pad) {
    const auto block = [](const PickListStyle& st) {
        return QStringLiteral("background: %1; color: %2; %3")
            .arg(css(st.background), css(st.text_color), border_css(st.border));
    };
    // The ring keeps the corner radius of the plain border, so focusing does not change the
    // control's shape.
    const Border ring{focus.ring, focus.width, s[0].border.radius};
    // A plain list below or above the control (not over it, with scroll
    // arrows for the rows that do not fit): the control places it.
    return QStringLiteral("QComboBox { %1 padding: %2; combobox-popup: 0; } QComboBox:hover { %3 } QComboBox:on { %4 } "
                          "QComboBox:focus { %8 padding: %9; } "
                          "QComboBox::drop-down { border: 0px; width: 18px; } "
                          "QComboBox QAbstractItemView { background: %5; color: %6; selection-background-color: %7; "
                          "border: 1px solid %7; } "
                          "QComboBox QAbstractItemView::item { padding: 4px 8px; }")
        .arg(block(s[0]), padding_css(pad), block(s[1]), block(s[2]), css(s[0].background), css(s[0].text_color),
             css(s[0].border.color), border_css(ring),
             padding_css(inside_focus(pad, s[0].border.width, focus.width)));
}

QString tab_sheet(const std::array<TabBarStyle, 3>& s, const FocusMark& focus, const Padding& pad, float spacing) {
    const auto block = [](const TabBarStyle& st) {
        return QStringLiteral("background: %1; color: %2; border: %3px solid %4; border-radius: %5px;")
            .arg(css(st.tab_background), css(st.label_color))
            .arg(std::lround(st.tab_border_width))
            .arg(css(st.tab_border_color))
            .arg(std::lround(st.tab_radius));
    };
    const QString bar = s[2].bar_background ? css(*s[2].bar_background) : QStringLiteral("transparent");
    // Each arg call fills the lowest markers still open, so the calls must follow the marker
    // numbers: three texts, the spacing as %4, the selected and hovered looks as %5 and %6, then
    // the ring.
    return QStringLiteral("QTabBar { background: %1; } QTabBar::tab { %2 padding: %3; margin-right: %4px; } "
                          "QTabBar::tab:selected { %5 } QTabBar::tab:hover:!selected { %6 } "
                          "QTabBar::tab:focus { border: %7px solid %8; padding: %9; }")
        .arg(bar, block(s[2]), padding_css(pad))
        .arg(std::lround(spacing))
        .arg(block(s[0]), block(s[1]))
        .arg(std::lround(focus.width))
        .arg(css(focus.ring), padding_css(inside_focus(pad, s[0].tab_border_width, focus.width)));
}

}  // namespace corvane_client::ui::qt

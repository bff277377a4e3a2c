// A node's layout and text values as Qt takes them: lengths, alignments,
// paddings and fonts, and which node shows a widget.
#pragma once

#include <algorithm>

#include <QFont>
#include <QMargins>
#include <QString>
#include <Qt>

#include "ui/toolkit/element.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

// What a widget's font is made from.
struct FontKey {
    float size = 0;
    FontKind font = FontKind::Default;
    Weight weight = Weight::Normal;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};

// What a widget's size policy and limits are made from.
struct SizingKey {
    Length width, height;
    float max_width = 0;
    float max_height = 0;
    bool elide = false;
    friend bool operator==(const SizingKey&, const SizingKey&) = default;
};

inline bool fills(Length l) { return l.mode == Length::Mode::Fill || l.mode == Length::Mode::Portion; }
inline int stretch_of(Length l) { return fills(l) ? std::max(1, static_cast<int>(l.value)) : 0; }

Qt::Alignment horizontal(Align a);
Qt::Alignment vertical_align_of(Align a);
QMargins margins_of(const Padding& p);
// "top right bottom left" in pixels, for style sheets.
QString padding_css(const Padding& p);

// The kinds that add to their child's widget instead of making one.
bool is_decorator(Kind k);
// The node whose widget a node shows: decorators show their child's.
const Node& shown(const Node& node);
// The kinds whose widget holds the widgets of their children.
bool groups(Kind k);
// A box that shrinks to its content fills when some of its content fills.
Length effective_length(const Node& node, bool horizontal_axis);

// The font of a node's text; `default_size` when the node gives none.
QFont font_of(const Node& node, float default_size);

}  // namespace corvane_client::ui::qt

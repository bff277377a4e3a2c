/*
 * Converts the alignment, padding, length and font values of nodes into what Qt's layouts and
 * widgets take. It also answers structural questions for the renderer: decorators have no widget
 * of their own, so shown looks through them, and effective_length uses it to find out whether
 * content deep in a box wants to fill. The functions keep no state and work on the node alone,
 * except that font_of starts from the application's font.
 */
#include "ui/qt/node_values.hpp"

#include <cmath>

#include <QApplication>
#include <QFontDatabase>

#include "ui/qt/convert.hpp"
#include "ui/theme/icons.hpp"

namespace corvane_client::ui::qt {

Qt::Alignment horizontal(Align a) {
    return a == Align::Center ? Qt::AlignHCenter : a == Align::End ? Qt::AlignRight : Qt::AlignLeft;
}

Qt::Alignment vertical_align_of(Align a) {
    return a == Align::Center ? Qt::AlignVCenter : a == Align::End ? Qt::AlignBottom : Qt::AlignTop;
}

QMargins margins_of(const Padding& p) {
    // QMargins takes left, top, right, bottom, while padding_css below writes the CSS order. Both
    // round to whole pixels, so 4.5 becomes 5.
    return QMargins(static_cast<int>(std::lround(p.left)), static_cast<int>(std::lround(p.top)),
                    static_cast<int>(std::lround(p.right)), static_cast<int>(std::lround(p.bottom)));
}

QString padding_css(const Padding& p) {
    return QStringLiteral("%1px %2px %3px %4px")
        .arg(std::lround(p.top))
        .arg(std::lround(p.right))
        .arg(std::lround(p.bottom))
        .arg(std::lround(p.left));
}

bool is_decorator(Kind k) {
    return k == Kind::Map || k == Kind::Tooltip || k == Kind::ContextMenu || k == Kind::Sensor;
}

const Node& shown(const Node& node) {
    const Node* n = &node;
    while (is_decorator(n->kind) && !n->children.empty()) n = n->children.front().get();
    // A decorator without children is returned itself, so callers can still get a decorator here.
    return *n;
}

bool groups(Kind k) {
    return k == Kind::Column || k == Kind::Row || k == Kind::WrapRow || k == Kind::Container || k == Kind::Button ||
           k == Kind::Stack;
}

Length effective_length(const Node& node, bool horizontal_axis) {
    const Length own = horizontal_axis ? node.width : node.height;
    // Only a shrinking group looks at its children. A shrinking Row in a shrinking Column counts
    // as Fill when a text in the Row fills, because the search goes down through nested groups.
    if (own.mode != Length::Mode::Shrink || !groups(node.kind)) return own;
    for (const auto& child : node.children)
        if (fills(effective_length(shown(*child), horizontal_axis))) return Fill;
    return own;
}

QFont font_of(const Node& node, float default_size) {
    QFont f = QApplication::font();
    switch (node.font) {
        case FontKind::Monospace: f = QFontDatabase::systemFont(QFontDatabase::FixedFont); break;
        case FontKind::Icon: f = QFont(to_qstring(kIconFontFamily)); break;
        case FontKind::Default: break;
    }
    const float size = node.text_size > 0 ? node.text_size : default_size;
    // Qt refuses pixel sizes of zero or less; a size of 0.3 rounds to 0 and is raised to 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    switch (node.weight) {
        case Weight::Semibold: f.setWeight(QFont::DemiBold); break;
        case Weight::Bold: f.setWeight(QFont::Bold); break;
        case Weight::Normal: f.setWeight(QFont::Normal); break;
    }
    return f;
}

}  // namespace corvane_client::ui::qt

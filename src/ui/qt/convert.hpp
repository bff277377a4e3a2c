// Conversions between the toolkit's plain records and Qt's types.
#pragma once

#include <string>
#include <string_view>

#include <QColor>
#include <QString>

#include "ui/theme/color.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

// Values outside 0 to 1 are clamped, and those inside are rounded by adding 0.5 before the cast:
// 0.5 gives 128 and 0.2 gives 51.
inline int channel(float v) { return static_cast<int>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f); }

inline QColor to_qcolor(const Color& c) { return QColor(channel(c.r), channel(c.g), channel(c.b), channel(c.a)); }

inline QString to_qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

inline std::string to_utf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    // The explicit size keeps null characters inside the text.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// "rgba(r, g, b, a)" for style sheets.
inline QString css(const Color& c) {
    // Alpha is on the 0 to 255 scale like the colours, not a fraction: half-transparent black
    // becomes rgba(0, 0, 0, 128).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(channel(c.r))
        .arg(channel(c.g))
        .arg(channel(c.b))
        .arg(channel(c.a));
}

}  // namespace corvane_client::ui::qt

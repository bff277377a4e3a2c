/*
 * Colours the editor's text by turning a line highlighter's spans into Scintilla style bytes.
 * styleText widens the asked range to whole lines, has every line highlighted and sends the bytes
 * in one call. style_for hands out a style number the first time a colour and font variant turns
 * up. New styles copy the base paper and font, so set_base has to come before the first styling.
 */
#include "ui/qt/span_lexer.hpp"

#include <algorithm>
#include <cstddef>

#include <Qsci/qsciscintilla.h>
#include <Qsci/qsciscintillabase.h>

#include "ui/qt/convert.hpp"

namespace corvane_client::ui::qt {

bool same_highlighting(const HighlighterRef& shown, const HighlighterRef& next) {
    // Also covers two null highlighters; null on one side only counts as a difference.
    if (shown == next) return true;
    return shown && next && next->same_as(*shown);
}

QString SpanLexer::description(int style) const {
    return style == 0 ? QStringLiteral("Default") : QString::number(style);
}

void SpanLexer::set_base(const QColor& paper, const QColor& text, const QFont& font) {
    paper_ = paper;
    text_ = text;
    font_ = font;
    setDefaultPaper(paper);
    setDefaultColor(text);
    setDefaultFont(font);
    setPaper(paper, -1);
    // Only style 0 takes the base colour: the other styles keep the colours of their spans.
    setColor(text, 0);
    setFont(font, -1);
    // The font set with -1 reached every style, so the bold and italic variants get theirs back.
    for (const auto& [key, style] : styles_) {
        setFont(font_for(key), style);
    }
}

// The styles of the asked lines go to Scintilla in one SCI_SETSTYLINGEX
// call: every separate setStyling call makes Scintilla invalidate its
// whole line-layout cache, and a megabyte of JSON has about 200,000 spans.
void SpanLexer::styleText(int start, int end) {
    auto* sci = editor();
    if (!sci || !highlighter_) return;
    const long first_line = sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start);
    const long last_line = sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end);
    const auto* data = reinterpret_cast<const char*>(sci->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    const long from = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, first_line);
    std::vector<HighlightSpan> spans;
    styles_buffer_.clear();
    for (long line = first_line; line <= last_line; ++line) {
        const long ls = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long le = sci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        const long next = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1);
        // Up to the next line's start, so the line break has bytes too: "ab" and a newline take
        // three, the last staying 0. The last line ends at le.
        const long line_end = next > le ? next : le;
        spans.clear();
        highlighter_->highlight_line(static_cast<std::size_t>(line), std::string_view(data + ls, le - ls), spans);
        const std::size_t base = styles_buffer_.size();
        styles_buffer_.resize(base + static_cast<std::size_t>(line_end - ls), 0);
        long pos = ls;
        for (const auto& span : spans) {
            // Spans count from the line's start. An overlap goes to the earlier span: after 0 to
            // 5, a span 3 to 8 colours only 5 to 8.
            const long s = std::clamp<long>(ls + span.start, pos, le);
            const long e = std::clamp<long>(ls + span.end, s, le);
            if (e > s) {
                const char style = static_cast<char>(style_for(span));
                std::fill(styles_buffer_.begin() + static_cast<std::ptrdiff_t>(base + (s - ls)),
                          styles_buffer_.begin() + static_cast<std::ptrdiff_t>(base + (e - ls)), style);
            }
            pos = e;
        }
    }
    if (styles_buffer_.empty()) return;
    startStyling(static_cast<int>(from));
    sci->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(styles_buffer_.size()),
                       styles_buffer_.data());
}

QFont SpanLexer::font_for(const Key& k) const {
    QFont f = font_;
    f.setBold(k.bold);
    f.setItalic(k.italic);
    return f;
}

int SpanLexer::style_for(const HighlightSpan& span) {
    const Key key{to_qcolor(span.color).rgba(), span.bold, span.italic};
    for (const auto& [k, style] : styles_)
        if (k == key) return style;
    // Numbers run from 1 to 120; a further variant is shown in style 0, the plain text's look.
    if (styles_.size() >= 120) return 0;
    const int style = static_cast<int>(styles_.size()) + 1;
    styles_.emplace_back(key, style);
    setColor(QColor::fromRgba(key.color), style);
    setFont(font_for(key), style);
    setPaper(paper_, style);
    return style;
}

}  // namespace corvane_client::ui::qt

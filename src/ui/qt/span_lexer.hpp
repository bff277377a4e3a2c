// The editor's colouring: a Scintilla lexer that asks a line highlighter
// for the spans of the lines Scintilla styles, with one Scintilla style
// per colour and font variant.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <Qsci/qscilexercustom.h>

#include "ui/toolkit/editor.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

// Whether `next` colours every line as `shown` does: the editor then keeps
// its lexer and the styles it made, which spares restyling the whole
// document (tens of milliseconds for a response of a megabyte) when a view
// makes an equal highlighter anew.
bool same_highlighting(const HighlighterRef& shown, const HighlighterRef& next);

class SpanLexer : public QsciLexerCustom {
public:
    SpanLexer(QObject* parent, HighlighterRef highlighter) : QsciLexerCustom(parent), highlighter_(std::move(highlighter)) {}
    // A highlighter of the same colours for the edited text (the styles
    // already made stay valid).
    void set_highlighter(HighlighterRef highlighter) { highlighter_ = std::move(highlighter); }
    const char* language() const override { return "spans"; }
    QString description(int style) const override;

    void set_base(const QColor& paper, const QColor& text, const QFont& font);
    void styleText(int start, int end) override;

private:
    struct Key {
        QRgb color;
        bool bold, italic;
        bool operator==(const Key&) const = default;
    };
    QFont font_for(const Key& k) const;
    int style_for(const HighlightSpan& span);

    HighlighterRef highlighter_;
    QColor paper_, text_;
    QFont font_;
    std::vector<std::pair<Key, int>> styles_;
    std::string styles_buffer_;  // one style byte per document byte of a styleText call
};

}  // namespace corvane_client::ui::qt

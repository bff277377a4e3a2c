// Colouring of program code and text formats by syntax name: the scripts
// ("javascript"), the code snippets ("sh", "python", "javascript",
// "rust") and response bodies ("javascript", "css", "yaml", "markdown").
//
// Each tokenizer reads the text once from start to end and never steps
// back (no regular expressions), so a hostile body costs time in
// proportion to its length; comments and strings may run over lines. The
// highlighter keeps per-line spans, not the text. Colours are those of the
// JSON highlighter's theme (keywords, strings, numbers, names) with
// comments in grey italics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/labels.hpp"
#include "ui/editor.hpp"

namespace corvane_client::ui {

// A highlighter for `text` in the syntax, `theme` a named theme
// (MatchAppearance resolved first); none for a name it does not know.
HighlighterRef make_code_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme);

// The family of the span highlighters of one tokenizer (numbered from 1;
// the markup one is 0) and theme: never 0.
std::uint64_t span_family(std::size_t tokenizer, CodeTheme theme);

// The highlighter a view made last for an editor, handed out again while
// the editor's text (its revision), the syntax and the colours stay the
// same: the renderer then keeps the editor's styling, and the text is
// read once per change instead of once per redraw.
class HighlighterMemo {
public:
    // `make_body_highlighter` of the content's text, made anew only when
    // something it depends on changed.
    HighlighterRef get(std::string_view syntax, const EditorContent& content, CodeTheme theme, bool dark_mode);

private:
    bool filled_ = false;
    std::uint64_t revision_ = 0;
    std::string syntax_;
    CodeTheme theme_ = CodeTheme::MatchAppearance;
    bool dark_mode_ = false;
    HighlighterRef highlighter_;
};

}  // namespace corvane_client::ui

// Colouring of program code and text formats by syntax name: the scripts
// ("javascript"), the code snippets ("sh", "python", "javascript",
// "rust") and response bodies ("javascript", "css", "yaml", "markdown").
//
// Each tokenizer reads the text once from start to end and never steps
// back (no regular expressions), so a hostile body costs time in
// proportion to its length; comments and strings may run over lines. The
// highlighter keeps per-line spans, not the text. Colours are those of the
// code theme (highlighting.hpp: keywords, strings, numbers, names) with
// comments in grey italics.
#pragma once

#include <string_view>

#include "common/labels.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// A highlighter for `text` in the syntax, `theme` a named theme
// (MatchAppearance resolved first); none for a name it does not know.
HighlighterRef make_code_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme);

}  // namespace corvane_client::ui::views::http_request_view

// Colouring of the response preview and other read-only bodies.
//
// JSON bodies are tokenized once, off the main thread, while the response
// is prepared (`services::tokenize_json`); `JsonHighlighter` only looks the
// tokens of a line up and gives them the colour of their kind in the
// chosen code theme. Other texts of at most 100,000 bytes are coloured by
// syntax name through `make_body_highlighter`: "json", "html" and "xml"
// here, program code and the other text formats in code_highlighter.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/labels.hpp"
#include "services/json_tokens.hpp"
#include "ui/theme/color.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/views/http_request_view/highlighting.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// The largest body the general highlighter colours.
inline constexpr std::size_t kHighlightLimit = 100'000;

// Tokens are shared with the tab that holds the prepared response, never
// copied.
using SharedJsonTokens = std::shared_ptr<const services::JsonTokens>;

class JsonHighlighter final : public LineHighlighter {
public:
    // `theme` may be MatchAppearance; `dark_mode` resolves it.
    JsonHighlighter(SharedJsonTokens tokens, CodeTheme theme, bool dark_mode);

    // The spans of line `line` (0-based), clamped to the line's text; a line
    // beyond the tokens gives none.
    void highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const override;
    // Another JSON highlighter over the same tokens in the same colours.
    bool same_as(const LineHighlighter& other) const override;

    // The named theme its colours come from.
    CodeTheme theme() const { return theme_; }

private:
    SharedJsonTokens tokens_;
    CodeTheme theme_;
    Color colors_[4];
};

// A highlighter for `text` in the syntax: JSON tokens for "json", markup
// tags, attributes, values and comments for "html" and "xml", and the
// syntaxes of `make_code_highlighter`. None for "text", unknown names and
// texts longer than `kHighlightLimit`. The text is read once here; the
// highlighter holds spans, not the text.
HighlighterRef make_body_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme, bool dark_mode);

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

}  // namespace corvane_client::ui::views::http_request_view

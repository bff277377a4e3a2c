// Colouring of the response preview and other read-only bodies.
//
// JSON bodies are tokenized once, off the main thread, while the response
// is prepared (`services::tokenize_json`); `JsonHighlighter` only looks the
// tokens of a line up and gives them the colour of their kind in the
// chosen code theme. Other text bodies of at most 100,000 bytes are
// coloured by syntax name ("json", "text", "html", "xml") through
// `make_body_highlighter`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/labels.hpp"
#include "services/json_tokens.hpp"
#include "ui/color.hpp"
#include "ui/editor.hpp"

namespace corvane_client::ui {

// The largest body the general highlighter colours.
inline constexpr std::size_t kHighlightLimit = 100'000;

// The colour of a token kind in a named theme; MatchAppearance must have
// been resolved with `effective_code_theme` first (it reads as
// SolarizedDark here).
Color json_token_color(services::JsonTokenKind kind, CodeTheme theme);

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

    const SharedJsonTokens& tokens() const { return tokens_; }
    CodeTheme theme() const { return theme_; }

private:
    SharedJsonTokens tokens_;
    CodeTheme theme_;
    Color colors_[4];
};

// The syntax name of a body by its Content-Type: "json" for JSON types
// (application/json, +json suffixes), "html", "xml" (also +xml), else
// "text".
std::string_view syntax_for_content_type(std::string_view content_type);

// A highlighter for `text` in the syntax: JSON tokens for "json", markup
// tags, attributes, values and comments for "html" and "xml". None for
// "text", unknown names and texts longer than `kHighlightLimit`. The text
// is read once here; the highlighter holds spans, not the text.
HighlighterRef make_body_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme, bool dark_mode);

// The highlighter one editor was last given, with what it was made for.
// Views rebuild on every update; handing the editor the same highlighter
// while its text, syntax and theme stay as they were spares re-reading the
// text and the renderer restyling the whole document.
struct HighlightCache {
    bool filled = false;
    std::uint64_t revision = 0;  // of the editor content it was made from
    std::string syntax;
    CodeTheme theme = CodeTheme::MatchAppearance;
    bool dark_mode = false;
    HighlighterRef highlighter;
};

// `make_body_highlighter` for the content, made anew only when the
// content's revision, the syntax or the theme differ from the cached one.
HighlighterRef cached_body_highlighter(HighlightCache& cache, std::string_view syntax, const EditorContent& content,
                                       CodeTheme theme, bool dark_mode);

}  // namespace corvane_client::ui

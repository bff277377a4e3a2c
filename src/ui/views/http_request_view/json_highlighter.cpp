/*
 * Builds the highlighters for body texts and answers the editor's per-line requests for JSON.
 * make_body_highlighter picks by syntax name: JSON is tokenized, markup is scanned once by
 * MarkupSpans into spans grouped by line, and other names go to make_code_highlighter.
 * HighlighterMemo sits in front of it and calls it again only when one of its inputs differs from
 * the last call. Themes are resolved to a named one before colours are looked up.
 */
#include "ui/views/http_request_view/json_highlighter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "ui/views/http_request_view/code_highlighter.hpp"
#include "ui/views/http_request_view/highlighting.hpp"

namespace corvane_client::ui::views::http_request_view {

namespace {

using services::JsonTokenKind;

// Bytes from 0x80 up count as name bytes, so UTF-8 names stay in one span, and ":" keeps a name
// such as "xs:element" whole. The cast is needed because std::isalnum is undefined for negative
// char values.
bool is_name_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Markup: tag names, attribute names, quoted attribute values, and
// comments, CDATA sections, declarations and processing instructions as
// one colour. Comments, tags and quoted values may run over lines.
class MarkupSpans {
public:
    MarkupSpans(std::string_view text, CodeTheme theme) : text_(text), out_(text) {
        tag_ = json_token_color(JsonTokenKind::Key, theme);
        value_ = json_token_color(JsonTokenKind::StringValue, theme);
        // The table has four colours per theme, so attribute names borrow the number colour and
        // comments the keyword colour.
        attribute_ = json_token_color(JsonTokenKind::Number, theme);
        comment_ = json_token_color(JsonTokenKind::Keyword, theme);
    }

    detail::LineSpans run() && {
        std::size_t p = 0;
        while (p < text_.size()) {
            if (text_[p] != '<') {
                ++p;
                continue;
            }
            const std::string_view rest = text_.substr(p);
            // The longer openings are tested before the plain "<!", which would otherwise match
            // them and end a comment at its first ">". Each branch returns a position after p, so
            // the loop moves forward.
            if (rest.rfind("<!--", 0) == 0) p = until(p, "-->", comment_);
            else if (rest.rfind("<![CDATA[", 0) == 0) p = until(p, "]]>", comment_);
            else if (rest.rfind("<?", 0) == 0) p = until(p, "?>", comment_);
            else if (rest.rfind("<!", 0) == 0) p = until(p, ">", comment_);
            else p = tag(p);
        }
        return std::move(out_).finish();
    }

private:
    // A span from `from` to just after `end` (or the end of the text).
    std::size_t until(std::size_t from, std::string_view end, Color color) {
        // The search starts after the two opening characters, so the "?" of "<?>" is not taken as
        // part of the closing "?>". In "<!-->" the "-->" is found at offset 2, and the span ends
        // at 2 + 3 = 5.
        const auto found = text_.find(end, from + 2);
        const std::size_t to = found == std::string_view::npos ? text_.size() : found + end.size();
        add(from, to, color, true);
        return to;
    }

    std::size_t tag(std::size_t p) {
        std::size_t q = p + 1;
        if (q < text_.size() && text_[q] == '/') ++q;
        const std::size_t name_start = q;
        while (q < text_.size() && is_name_byte(text_[q])) ++q;
        // Only the "<" is passed over, so run() goes on with the very next character.
        if (q == name_start) return p + 1;  // a lone "<" in text
        add(p, q, tag_, false);
        while (q < text_.size() && text_[q] != '>') {
            const char c = text_[q];
            if (c == '"' || c == '\'') {
                // Jumping to the matching quote keeps a ">" inside the value from ending the tag.
                // An unclosed quote colours the rest of the text as a value.
                const auto close = text_.find(c, q + 1);
                const std::size_t to = close == std::string_view::npos ? text_.size() : close + 1;
                add(q, to, value_, false);
                q = to;
            } else if (is_name_byte(c)) {
                // Unquoted values land here too: in "width=5" both "width" and "5" get the
                // attribute colour.
                const std::size_t start = q;
                while (q < text_.size() && is_name_byte(text_[q])) ++q;
                add(start, q, attribute_, false);
            } else if (c == '<') {
                return q;  // an unclosed tag: the next one starts here
            } else {
                ++q;
            }
        }
        if (q < text_.size()) {
            // A "/" right before the ">" joins the closing span: for "<br/>" the name span is 0 to
            // 3 and this one 3 to 5. The two cannot overlap, as "/" is not a name byte.
            const std::size_t close_start = q > p && text_[q - 1] == '/' ? q - 1 : q;
            add(close_start, q + 1, tag_, false);
            ++q;
        }
        return q;
    }

    void add(std::size_t from, std::size_t to, Color color, bool italic) { out_.add(from, to, color, false, italic); }

    std::string_view text_;
    Color tag_, value_, attribute_, comment_;
    detail::SpanBuilder out_;
};

}  // namespace

// The theme is stored resolved, so same_as treats MatchAppearance and the named theme it resolves
// to as equal.
JsonHighlighter::JsonHighlighter(SharedJsonTokens tokens, CodeTheme theme, bool dark_mode)
    : tokens_(std::move(tokens)), theme_(effective_code_theme(theme, dark_mode)) {
    for (std::size_t k = 0; k < 4; ++k) colors_[k] = json_token_color(static_cast<JsonTokenKind>(k), theme_);
}

void JsonHighlighter::highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const {
    // line_starts holds one entry more than there are lines; entry line + 1 is the end of this
    // line's tokens.
    if (!tokens_ || line + 1 >= tokens_->line_starts.size()) return;
    const auto& all = tokens_->tokens;
    const std::uint64_t from = tokens_->line_starts[line];
    const std::uint64_t to = std::min<std::uint64_t>(tokens_->line_starts[line + 1], all.size());
    for (std::uint64_t i = from; i < to; ++i) {
        const auto& token = all[i];
        // With 9 bytes of text a token from 4 to 12 is cut to 4 to 9, and one starting at 9 or
        // later is dropped.
        const auto end = std::min<std::uint64_t>(token.end, text.size());
        if (token.start >= end) continue;
        out.push_back({static_cast<std::uint32_t>(token.start), static_cast<std::uint32_t>(end),
                       colors_[static_cast<std::size_t>(token.kind) & 3]});
    }
}

bool JsonHighlighter::same_as(const LineHighlighter& other) const {
    const auto* json = dynamic_cast<const JsonHighlighter*>(&other);
    // Tokens are compared by pointer, so the same text tokenized twice does not count as the same.
    return json && json->tokens_ == tokens_ && json->theme_ == theme_;
}

HighlighterRef make_body_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme, bool dark_mode) {
    // Checked before any scanning, so an oversized text costs nothing; it applies to JSON here
    // too.
    if (text.size() > kHighlightLimit) return nullptr;
    if (syntax == "json")
        return std::make_shared<JsonHighlighter>(std::make_shared<const services::JsonTokens>(services::tokenize_json(text)),
                                                 theme, dark_mode);
    // json_token_color does not resolve MatchAppearance, so it is done here; the JSON highlighter
    // does it in its constructor.
    const CodeTheme named = effective_code_theme(theme, dark_mode);
    if (syntax == "html" || syntax == "xml")
        return std::make_shared<detail::SpanHighlighter>(MarkupSpans(text, named).run(), span_family(0, named));
    return make_code_highlighter(syntax, text, named);
}

HighlighterRef HighlighterMemo::get(std::string_view syntax, const EditorContent& content, CodeTheme theme,
                                    bool dark_mode) {
    // filled_ tells "nothing made yet" from a remembered null, so a syntax without a highlighter
    // is not tried again on each call. Of the content only the revision is compared, not the text.
    if (filled_ && revision_ == content.revision() && syntax_ == syntax && theme_ == theme && dark_mode_ == dark_mode)
        return highlighter_;
    highlighter_ = make_body_highlighter(syntax, content.text(), theme, dark_mode);
    // The key is updated after the highlighter is made: if making it throws, the old key still
    // belongs to the old highlighter.
    filled_ = true;
    revision_ = content.revision();
    syntax_ = syntax;
    theme_ = theme;
    dark_mode_ = dark_mode;
    return highlighter_;
}

}  // namespace corvane_client::ui::views::http_request_view

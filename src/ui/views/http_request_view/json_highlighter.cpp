#include "ui/views/http_request_view/json_highlighter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "ui/views/http_request_view/code_highlighter.hpp"
#include "ui/views/http_request_view/line_spans.hpp"

namespace corvane_client::ui {

namespace {

using services::JsonTokenKind;

constexpr Color hex(std::uint32_t rgb) {
    return Color::rgb(static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                      static_cast<float>(rgb & 0xff) / 255.0f);
}

// Key, string, number, keyword per named theme, in the theme's order.
constexpr std::array<std::array<std::uint32_t, 4>, 5> kThemeColors = {{
    {0x268bd2, 0x2aa198, 0x9c9fe0, 0xb58900},  // Solarized Dark
    {0x8ab3b5, 0xbeb55b, 0xd28b71, 0xbb9584},  // Mocha
    {0x8fa1b3, 0xa3be8c, 0xd08770, 0xb48ead},  // Ocean
    {0x6699cc, 0x99cc99, 0xf99157, 0xcc99cc},  // Eighties
    {0x6f42c1, 0x183691, 0x005e83, 0x9a3200},  // Inspired GitHub
}};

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
        if (q == name_start) return p + 1;  // a lone "<" in text
        add(p, q, tag_, false);
        while (q < text_.size() && text_[q] != '>') {
            const char c = text_[q];
            if (c == '"' || c == '\'') {
                const auto close = text_.find(c, q + 1);
                const std::size_t to = close == std::string_view::npos ? text_.size() : close + 1;
                add(q, to, value_, false);
                q = to;
            } else if (is_name_byte(c)) {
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

Color json_token_color(services::JsonTokenKind kind, CodeTheme theme) {
    const auto t = theme == CodeTheme::MatchAppearance ? 0 : static_cast<std::size_t>(theme);
    return hex(kThemeColors[t][static_cast<std::size_t>(kind) & 3]);
}

JsonHighlighter::JsonHighlighter(SharedJsonTokens tokens, CodeTheme theme, bool dark_mode)
    : tokens_(std::move(tokens)), theme_(effective_code_theme(theme, dark_mode)) {
    for (std::size_t k = 0; k < 4; ++k) colors_[k] = json_token_color(static_cast<JsonTokenKind>(k), theme_);
}

void JsonHighlighter::highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const {
    if (!tokens_ || line + 1 >= tokens_->line_starts.size()) return;
    const auto& all = tokens_->tokens;
    const std::uint64_t from = tokens_->line_starts[line];
    const std::uint64_t to = std::min<std::uint64_t>(tokens_->line_starts[line + 1], all.size());
    for (std::uint64_t i = from; i < to; ++i) {
        const auto& token = all[i];
        const auto end = std::min<std::uint64_t>(token.end, text.size());
        if (token.start >= end) continue;
        out.push_back({static_cast<std::uint32_t>(token.start), static_cast<std::uint32_t>(end),
                       colors_[static_cast<std::size_t>(token.kind) & 3]});
    }
}

HighlighterRef make_body_highlighter(std::string_view syntax, std::string_view text, CodeTheme theme, bool dark_mode) {
    if (text.size() > kHighlightLimit) return nullptr;
    if (syntax == "json")
        return std::make_shared<JsonHighlighter>(std::make_shared<const services::JsonTokens>(services::tokenize_json(text)),
                                                 theme, dark_mode);
    const CodeTheme named = effective_code_theme(theme, dark_mode);
    if (syntax == "html" || syntax == "xml")
        return std::make_shared<detail::SpanHighlighter>(MarkupSpans(text, named).run(), span_family(0, named));
    return make_code_highlighter(syntax, text, named);
}

}  // namespace corvane_client::ui

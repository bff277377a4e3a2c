// What every highlighter of the editors shares: the colours of the named
// code themes, and spans of a whole text grouped by line for the
// highlighters that read a text once (markup, program code, YAML,
// Markdown) and then answer the editor line by line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/labels.hpp"
#include "services/json_tokens.hpp"
#include "ui/theme/color.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

// The colour of a token kind in a named theme: keys and names, strings,
// numbers, keywords. MatchAppearance must have been resolved with
// `effective_code_theme` first (it reads as SolarizedDark here).
Color json_token_color(services::JsonTokenKind kind, CodeTheme theme);

// The family of the span highlighters of one tokenizer (the markup one is
// 0, those of program code and text formats count from 1) and theme:
// never 0.
std::uint64_t span_family(std::size_t tokenizer, CodeTheme theme);

}  // namespace corvane_client::ui::views::http_request_view

namespace corvane_client::ui::views::http_request_view::detail {

struct LineSpans {
    std::vector<HighlightSpan> spans;      // byte ranges within their line
    std::vector<std::size_t> line_starts;  // index of each line's first span, then the total
};

// Collects spans given as byte ranges of the whole text, in increasing
// order, and splits those that run over line breaks. Every byte of the
// text is looked at a bounded number of times, however long its lines.
class SpanBuilder {
public:
    explicit SpanBuilder(std::string_view text) : text_(text), next_break_(text.find('\n')) {
        out_.line_starts.push_back(0);
    }

    void add(std::size_t from, std::size_t to, Color color, bool bold = false, bool italic = false) {
        to = std::min(to, text_.size());
        while (from < to) {
            close_lines(from);
            const std::size_t line_end = std::min(to, current_break());
            if (line_end > from)
                out_.spans.push_back({static_cast<std::uint32_t>(from - line_start_),
                                      static_cast<std::uint32_t>(line_end - line_start_), color, bold, italic});
            from = line_end + 1;  // past the line break
        }
    }

    LineSpans finish() && {
        close_lines(text_.size() + 1);
        out_.line_starts.push_back(out_.spans.size());  // the end of the last line
        return std::move(out_);
    }

private:
    std::size_t current_break() const { return next_break_ == std::string_view::npos ? text_.size() : next_break_; }

    // Ends every line that finishes before `pos`.
    void close_lines(std::size_t pos) {
        while (next_break_ != std::string_view::npos && next_break_ < pos) {
            out_.line_starts.push_back(out_.spans.size());
            line_start_ = next_break_ + 1;
            next_break_ = text_.find('\n', line_start_);
        }
    }

    std::string_view text_;
    std::size_t next_break_;
    std::size_t line_start_ = 0;
    LineSpans out_;
};

// Answers the editor from spans computed once for its text. Highlighters
// of one `family` (one tokenizer and one set of colours, never 0) can be
// compared line by line after an edit.
class SpanHighlighter final : public LineHighlighter {
public:
    SpanHighlighter(LineSpans spans, std::uint64_t family) : spans_(std::move(spans)), family_(family) {}
    void highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const override {
        if (line + 1 >= spans_.line_starts.size()) return;
        for (std::size_t i = spans_.line_starts[line]; i < spans_.line_starts[line + 1]; ++i) {
            HighlightSpan span = spans_.spans[i];
            span.end = std::min<std::uint32_t>(span.end, static_cast<std::uint32_t>(text.size()));
            if (span.start < span.end) out.push_back(span);
        }
    }

    std::optional<std::size_t> first_change_since(const LineHighlighter& older) const override {
        const auto* other = dynamic_cast<const SpanHighlighter*>(&older);
        if (!other || other->family_ != family_ || family_ == 0) return std::nullopt;
        const auto& a = spans_;
        const auto& b = other->spans_;
        const std::size_t lines = std::min(a.line_starts.size(), b.line_starts.size()) - 1;
        for (std::size_t line = 0; line < lines; ++line) {
            const auto a_from = a.spans.begin() + static_cast<std::ptrdiff_t>(a.line_starts[line]);
            const auto a_to = a.spans.begin() + static_cast<std::ptrdiff_t>(a.line_starts[line + 1]);
            const auto b_from = b.spans.begin() + static_cast<std::ptrdiff_t>(b.line_starts[line]);
            const auto b_to = b.spans.begin() + static_cast<std::ptrdiff_t>(b.line_starts[line + 1]);
            if (!std::equal(a_from, a_to, b_from, b_to)) return line;
        }
        return lines;
    }

private:
    LineSpans spans_;
    std::uint64_t family_;
};

}  // namespace corvane_client::ui::views::http_request_view::detail

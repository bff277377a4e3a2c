// Spans of a whole text, grouped by line, for the highlighters that read
// a text once (markup, program code, YAML, Markdown) and then answer the
// editor line by line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/editor.hpp"

namespace corvane_client::ui::detail {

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

// Answers the editor from spans computed once for its text.
class SpanHighlighter final : public LineHighlighter {
public:
    explicit SpanHighlighter(LineSpans spans) : spans_(std::move(spans)) {}
    void highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const override {
        if (line + 1 >= spans_.line_starts.size()) return;
        for (std::size_t i = spans_.line_starts[line]; i < spans_.line_starts[line + 1]; ++i) {
            HighlightSpan span = spans_.spans[i];
            span.end = std::min<std::uint32_t>(span.end, static_cast<std::uint32_t>(text.size()));
            if (span.start < span.end) out.push_back(span);
        }
    }

private:
    LineSpans spans_;
};

}  // namespace corvane_client::ui::detail

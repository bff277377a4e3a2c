/*
 * Hands a prepared response text to the preview editor once the view asks for it. A request must
 * carry the tab token and generation that the pending preview holds now; a reset raises the
 * generation, so older requests fail. Loading takes the text out of the pending preview, after
 * which a body without a stored text to prefer is read from the editor.
 */
#include "ui/views/http_request_view/response_preview.hpp"

namespace corvane_client::ui::views::http_request_view {

std::vector<std::string_view> preview_pieces(std::string_view text, std::size_t lines) {
    // Zero would be the divisor of the remainder below.
    if (lines == 0) lines = 1;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t seen = 0;
    for (std::size_t p = text.find('\n'); p != std::string_view::npos; p = text.find('\n', p + 1)) {
        if (++seen % lines != 0) continue;
        // The piece keeps its line break: with two lines a piece, "a\nb\nc" gives "a\nb\n" and
        // "c".
        pieces.push_back(text.substr(start, p + 1 - start));
        start = p + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

void append_preview_text(EditorContent& content, std::string_view text) {
    const std::size_t anchor = content.anchor();
    const std::size_t caret = content.cursor();
    for (const auto piece : preview_pieces(text)) {
        content.set_cursor(content.text().size());
        content.paste(piece);
    }
    // Text was added at the end alone, so the old offsets still fit.
    content.set_selection(anchor, caret);
}

void reset_pending_preview(PendingPreview& pending) {
    pending.text.reset();
    ++pending.generation;
}

bool load_due_preview(PendingPreview& pending, EditorContent& editor, std::uint64_t tab_token,
                      std::uint64_t generation) {
    if (tab_token != pending.tab_token || generation != pending.generation || !pending.text) return false;
    std::string text = std::move(*pending.text);
    pending.text.reset();
    append_preview_text(editor, text);
    return true;
}

std::string_view response_body_text(const std::string* stored_body, bool preview_shortened, bool has_image,
                                     const PendingPreview& pending, const EditorContent& editor) {
    if (stored_body && (preview_shortened || has_image)) return *stored_body;
    if (pending.text) return *pending.text;
    return editor.text();
}

}  // namespace corvane_client::ui::views::http_request_view

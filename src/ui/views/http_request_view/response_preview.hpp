// Loading a prepared response preview into the read-only preview editor.
//
// A large body would stall the window if it went into the editor in one
// step while the response is applied; the prepared text waits in the tab
// (`PendingPreview`) until the view shows its placeholder and asks for it,
// and is then pasted in pieces of 128 lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/editor.hpp"
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

inline constexpr std::size_t kPreviewPieceLines = 128;

// The text cut after every `lines`-th "\n"; what follows the last such
// line break is the last piece. An empty text gives no piece.
std::vector<std::string_view> preview_pieces(std::string_view text, std::size_t lines = kPreviewPieceLines);

// Appends the text to the content piece by piece, each as a paste at the
// end, and puts the cursor and selection back where they were (the start
// for a freshly reset editor), so the view stays put.
void append_preview_text(EditorContent& content, std::string_view text);

// The preview text of the tab's last response not yet in the editor.
// `generation` counts resets of the response area; `tab_token` is drawn
// once per tab. The view shows the placeholder while `text` is present
// and asks with both values when the placeholder becomes visible.
struct PendingPreview {
    std::optional<std::string> text;
    std::uint64_t generation = 0;
    std::uint64_t tab_token = 0;
};

// A reset of the response area: the pending text is dropped and the
// generation moves on, so a request for the old preview is ignored.
void reset_pending_preview(PendingPreview& pending);

// The view's request for the preview: when token and generation are the
// current ones and a text waits, it is loaded into `editor` and taken out;
// true then. A stale or repeated request changes nothing.
bool load_due_preview(PendingPreview& pending, EditorContent& editor, std::uint64_t tab_token,
                      std::uint64_t generation);

// The text that "copy body" copies: the full stored body when the preview
// is shortened or an image is shown, else the pending preview text, else
// the editor's text.
std::string_view response_body_text(const std::string* stored_body, bool preview_shortened, bool has_image,
                                     const PendingPreview& pending, const EditorContent& editor);

}  // namespace corvane_client::ui::views::http_request_view

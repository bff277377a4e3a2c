// The content of a multi-line text editor, kept in the application state.
//
// The editor widget reports what the user did as an `EditorAction`; the
// update code applies the actions it accepts with `perform` (a read-only
// editor applies everything but edits). The view hands the content back to
// the editor, and the renderer re-sets the widget's text only when the
// content's revision is not the one the widget already shows, so a large
// text is not copied into the widget on every redraw.
//
// Positions are byte offsets into the UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme/color.hpp"
#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::toolkit {

struct EditorEdit {
    std::size_t start = 0;    // where the edit begins
    std::size_t removed = 0;  // bytes removed from `start`
    std::string inserted;     // then inserted at `start`
    friend bool operator==(const EditorEdit&, const EditorEdit&) = default;
};

struct EditorAction {
    enum class Kind : std::uint8_t { Select, Edit, Scroll };
    Kind kind = Kind::Select;
    std::size_t anchor = 0;  // selection after the action; anchor == caret: none
    std::size_t caret = 0;
    EditorEdit edit;               // Edit only
    int first_visible_line = 0;    // Scroll only
    std::uint64_t base_revision = 0;  // Edit: the revision the edit was made on
    std::uint64_t new_revision = 0;   // Edit: the revision it produces there

    bool is_edit() const { return kind == Kind::Edit; }

    static EditorAction select(std::size_t anchor, std::size_t caret);
    static EditorAction scroll(int first_visible_line);
    // An edit made on `base` (a new revision is taken for the result).
    static EditorAction make_edit(std::uint64_t base, EditorEdit edit, std::size_t caret);
};

class EditorContent {
public:
    EditorContent();
    explicit EditorContent(std::string text);

    const std::string& text() const { return *text_; }
    std::uint64_t revision() const { return revision_; }
    std::size_t cursor() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool has_selection() const { return anchor_ != caret_; }
    std::string_view selection() const;
    int first_visible_line() const { return first_visible_line_; }
    std::size_t line_count() const;

    // Replaces the whole text; the cursor goes to the start.
    void set_text(std::string text);
    // Inserts at the cursor, replacing the selection (as a user's paste).
    void paste(std::string_view text);
    void set_selection(std::size_t anchor, std::size_t caret);
    void set_cursor(std::size_t caret) { set_selection(caret, caret); }
    void perform(const EditorAction& action);

    static std::uint64_t next_revision();

private:
    void apply(const EditorEdit& edit);
    std::string& writable();

    std::shared_ptr<std::string> text_;
    std::uint64_t revision_;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    int first_visible_line_ = 0;
};

// Ranges marked over an editor's text, as byte offsets (the hits of a
// search). The one at `current` is set apart, and the editor scrolls it
// into view whenever it becomes the current one or `reveal` changes.
struct TextMark {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const TextMark&, const TextMark&) = default;
};
struct TextMarks {
    std::vector<TextMark> ranges;
    std::optional<std::size_t> current;
    // A change of this number scrolls the current range into view again
    // (the user moved to it once more after scrolling away).
    std::uint64_t reveal = 0;
    Color color;          // a box under every range
    Color current_color;  // the box of the current one
    friend bool operator==(const TextMarks&, const TextMarks&) = default;
};

// Syntax colouring of an editor, asked one line at a time. Spans are byte
// ranges within the line. The renderer keeps the colouring an editor shows
// as long as the view hands it a highlighter that is `same_as` the one
// it has (by default: the same object).
struct HighlightSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Color color;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

class LineHighlighter {
public:
    virtual ~LineHighlighter() = default;
    virtual void highlight_line(std::size_t line, std::string_view text, std::vector<HighlightSpan>& out) const = 0;
    // For a highlighter made after an edit of the text `older` coloured:
    // the first line whose colouring differs from older's, so that the
    // lines above keep the styling they have. None when the two cannot be
    // compared (another syntax or other colours): every line is coloured
    // afresh then.
    virtual std::optional<std::size_t> first_change_since(const LineHighlighter&) const { return std::nullopt; }
    // Whether `other` colours every line of any text as this one does (a
    // highlighter made again from the same parts).
    virtual bool same_as(const LineHighlighter& other) const { return this == &other; }
};
using HighlighterRef = std::shared_ptr<const LineHighlighter>;

// Keys as the key-binding hook of an editor sees them.
struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool logo = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

enum class NamedKey : std::uint8_t {
    None, Enter, Escape, Tab, Backspace, Delete, ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
    Home, End, PageUp, PageDown, Space, Insert, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, Other,
};

struct KeyPress {
    NamedKey named = NamedKey::None;  // None: a character key
    std::string text;                 // the character (lower case unless Shift), empty for named keys
    KeyModifiers modifiers;
};

}  // namespace corvane_client::ui::toolkit

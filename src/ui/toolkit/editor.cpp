/*
 * Keeps an editor's text, selection, scroll line and revision in step as actions are applied.
 * Edits and pastes go through one clamped replacement on a text that copies of the content share
 * until one of them writes. Each change of text ends with a different revision number, while
 * selecting and scrolling leave the number alone.
 */
#include "ui/toolkit/editor.hpp"

#include <algorithm>
#include <atomic>

namespace corvane_client::ui::toolkit {

EditorAction EditorAction::select(std::size_t anchor, std::size_t caret) {
    EditorAction a;
    a.kind = Kind::Select;
    a.anchor = anchor;
    a.caret = caret;
    return a;
}

EditorAction EditorAction::scroll(int first_visible_line) {
    EditorAction a;
    a.kind = Kind::Scroll;
    a.first_visible_line = first_visible_line;
    return a;
}

// The result's revision is drawn here, before the edit is applied, so that whoever made the edit
// already knows the number `perform` will adopt. The selection collapses to `caret`.
EditorAction EditorAction::make_edit(std::uint64_t base, EditorEdit edit, std::size_t caret) {
    EditorAction a;
    a.kind = Kind::Edit;
    a.edit = std::move(edit);
    a.anchor = caret;
    a.caret = caret;
    a.base_revision = base;
    a.new_revision = EditorContent::next_revision();
    return a;
}

// Counting starts at 1, which leaves 0 to mean that an action carries no revision. The counter is
// shared by all contents, so separately made ones get different numbers.
std::uint64_t EditorContent::next_revision() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

EditorContent::EditorContent() : EditorContent(std::string()) {}

EditorContent::EditorContent(std::string text)
    : text_(std::make_shared<std::string>(std::move(text))), revision_(next_revision()) {}

// The view points into the shared text, so use it before the content is edited or replaced.
std::string_view EditorContent::selection() const {
    const auto [lo, hi] = std::minmax(anchor_, caret_);
    return std::string_view(*text_).substr(lo, hi - lo);
}

// Counts line breaks plus one: an empty text has 1 line, and "a\n" has 2.
std::size_t EditorContent::line_count() const {
    return static_cast<std::size_t>(std::count(text_->begin(), text_->end(), '\n')) + 1;
}

// Call this before every change in place, or the copies sharing the text would change too while
// keeping their old revision.
std::string& EditorContent::writable() {
    // Copies of a content (a view tree, an older state) share the text.
    if (text_.use_count() > 1) text_ = std::make_shared<std::string>(*text_);
    return *text_;
}

void EditorContent::set_text(std::string text) {
    text_ = std::make_shared<std::string>(std::move(text));
    revision_ = next_revision();
    anchor_ = caret_ = 0;
    first_visible_line_ = 0;
}

void EditorContent::set_selection(std::size_t anchor, std::size_t caret) {
    anchor_ = std::min(anchor, text_->size());
    caret_ = std::min(caret, text_->size());
}

// Clamping `start` first keeps the subtraction from wrapping. In a text of 5 bytes, start 3 and
// removed 9 remove 2 bytes. Revision and selection are left to the caller.
void EditorContent::apply(const EditorEdit& edit) {
    std::string& text = writable();
    const std::size_t start = std::min(edit.start, text.size());
    const std::size_t removed = std::min(edit.removed, text.size() - start);
    text.replace(start, removed, edit.inserted);
}

void EditorContent::paste(std::string_view inserted) {
    // `lo` and `hi` are references to the two members, not copies, so both members must stay
    // unchanged until the last line has computed the new caret.
    const auto [lo, hi] = std::minmax(anchor_, caret_);
    apply(EditorEdit{lo, hi - lo, std::string(inserted)});
    revision_ = next_revision();
    anchor_ = caret_ = lo + inserted.size();
}

void EditorContent::perform(const EditorAction& action) {
    switch (action.kind) {
        case EditorAction::Kind::Select: set_selection(action.anchor, action.caret); return;
        case EditorAction::Kind::Scroll: first_visible_line_ = std::max(0, action.first_visible_line); return;
        case EditorAction::Kind::Edit: break;
    }
    const bool in_step = revision_ == action.base_revision && action.new_revision != 0;
    apply(action.edit);
    // An edit made on another revision still applies, but the result is a
    // state the widget has not seen: it gets a revision of its own.
    revision_ = in_step ? action.new_revision : next_revision();
    // Set after the edit, because the offsets are clamped to the length of the new text.
    set_selection(action.anchor, action.caret);
}

}  // namespace corvane_client::ui::toolkit

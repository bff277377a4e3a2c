#include <gtest/gtest.h>

#include "ui/toolkit/editor.hpp"

namespace ui = corvane_client::ui;

TEST(EditorContent, EditsMadeOnTheShownRevisionKeepTheWidgetsRevision) {
    ui::toolkit::EditorContent content("hello");
    const auto shown = content.revision();
    // The widget typed " world" at the end and predicts the new revision.
    auto edit = ui::toolkit::EditorAction::make_edit(shown, {5, 0, " world"}, 11);
    content.perform(edit);
    EXPECT_EQ(content.text(), "hello world");
    EXPECT_EQ(content.revision(), edit.new_revision);
    EXPECT_EQ(content.cursor(), 11u);

    // A second edit on top of the first, made before update saw it.
    auto second = ui::toolkit::EditorAction::make_edit(edit.new_revision, {0, 5, "HELLO"}, 5);
    content.perform(second);
    EXPECT_EQ(content.text(), "HELLO world");
    EXPECT_EQ(content.revision(), second.new_revision);

    // An edit made on a revision the content has left: applied (clamped),
    // but under a revision of its own so the widget is corrected.
    auto stale = ui::toolkit::EditorAction::make_edit(shown, {100, 3, "!"}, 200);
    content.perform(stale);
    EXPECT_EQ(content.text(), "HELLO world!");
    EXPECT_NE(content.revision(), stale.new_revision);
    EXPECT_EQ(content.cursor(), content.text().size());
}

TEST(EditorContent, SelectionPasteAndCopiesShareNothingAfterAChange) {
    ui::toolkit::EditorContent content("abcdef");
    content.perform(ui::toolkit::EditorAction::select(4, 1));
    EXPECT_TRUE(content.has_selection());
    EXPECT_EQ(content.selection(), "bcd");
    EXPECT_FALSE(ui::toolkit::EditorAction::select(4, 1).is_edit());

    const ui::toolkit::EditorContent before = content;
    content.paste("XY");
    EXPECT_EQ(content.text(), "aXYef");
    EXPECT_EQ(content.cursor(), 3u);
    EXPECT_FALSE(content.has_selection());
    EXPECT_EQ(before.text(), "abcdef");
    EXPECT_NE(before.revision(), content.revision());

    content.perform(ui::toolkit::EditorAction::scroll(12));
    EXPECT_EQ(content.first_visible_line(), 12);
    content.set_text("x\ny\n");
    EXPECT_EQ(content.cursor(), 0u);
    EXPECT_EQ(content.first_visible_line(), 0);
    EXPECT_EQ(content.line_count(), 3u);
}

/*
 * Builds small element trees without a window and asks them what a control is called, whether it
 * is enabled and which message it would send. A child view speaks RowMsg and is mapped into a
 * parent that speaks AppMsg, so a message taken from the parent's tree arrives already wrapped.
 * Lookups go by text, id or kind, and can be given a size that decides what a responsive region
 * holds. Other tests pin the errors of misplaced modifiers and the copying of shared nodes.
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "ui/theme/styles.hpp"
#include "ui/views/testing.hpp"

namespace ui = corvane_client::ui;
namespace t = corvane_client::ui::views::testing;

namespace {

// A small feature with its own messages, embedded by a parent view.
struct Rename {
    std::string text;
};
struct Remove {
    int row;
};
using RowMsg = std::variant<Rename, Remove>;

struct RowEdited {
    int list;
    RowMsg msg;
};
struct Close {};
struct Picked {
    std::string value;
};
struct Resized {
    float width;
};
using AppMsg = std::variant<Close, RowEdited, Picked, Resized>;

using rw = ui::toolkit::Widgets<RowMsg>;
using aw = ui::toolkit::Widgets<AppMsg>;

ui::toolkit::Element<RowMsg> row_view(int id, const std::string& name) {
    return rw::row({
        rw::text_input("Name", name).on_input([](std::string s) { return RowMsg{Rename{std::move(s)}}; }).id("name"),
        rw::tooltip(rw::button(rw::icon("trash")).on_press(RowMsg{Remove{id}}).style(ui::theme::secondary_button_style),
                    "Remove row"),
    });
}

// When closing is not allowed the press handler is nullopt, which leaves the button in the tree
// but disabled. The mapping puts list 3 around whatever the row sends and keeps the row's own
// message intact inside.
ui::toolkit::Element<AppMsg> app_view(bool can_close) {
    return aw::column({
        aw::button(aw::row({aw::icon("x"), aw::text(" Close")})).on_press_maybe(
            can_close ? std::optional<AppMsg>(Close{}) : std::nullopt),
        row_view(7, "alpha").map([](RowMsg m) { return AppMsg{RowEdited{3, std::move(m)}}; }),
        aw::pick_list(std::vector<std::string>{"GET", "POST"}, std::optional<std::string>("POST"),
                      [](const std::string& v) { return AppMsg{Picked{v}}; },
                      [](const std::string& v) { return v; })
            .placeholder("Method"),
        aw::responsive([](ui::toolkit::Size s) -> ui::toolkit::Element<AppMsg> {
            // The bound is strict: a width of 819.9 gives the text, 820 the button.
            if (s.width < 820) return aw::text("narrow");
            return aw::button("Wide").on_press(AppMsg{Resized{s.width}});
        }),
    });
}

}  // namespace

TEST(ElementTree, FindsControlsAndTakesTheirMessagesThroughMappings) {
    const auto tree = app_view(true);

    auto close = t::get(tree, t::by_text("Close"));  // the glyph is not part of the name
    EXPECT_EQ(close.name(), "Close");
    EXPECT_TRUE(std::holds_alternative<Close>(close.press()));

    // Icon-only controls are named by their tooltip.
    auto remove = t::get(tree, t::by_text("Remove row")).press();
    // A reference into remove, so remove has to be a named value that outlives it. The 3 comes
    // from the parent's mapping, the 7 from the id given to row_view.
    const auto& edited = std::get<RowEdited>(remove);
    EXPECT_EQ(edited.list, 3);
    EXPECT_EQ(std::get<Remove>(edited.msg).row, 7);

    auto renamed = t::get(tree, t::by_id("name")).input("beta");
    EXPECT_EQ(std::get<Rename>(std::get<RowEdited>(renamed).msg).text, "beta");
    // Inputs are named by their placeholder.
    EXPECT_EQ(t::get(tree, t::by_id("name")).name(), "Name");

    auto method = t::get(tree, t::by_kind(ui::toolkit::Kind::PickList));
    EXPECT_EQ(method.node().selected, 1u);
    EXPECT_EQ(std::get<Picked>(method.select(0)).value, "GET");

    EXPECT_FALSE(t::find(tree, t::by_text("missing")).has_value());
    // A try block rather than EXPECT_THROW, because the wording of the error is checked too.
    try {
        t::get(tree, t::by_text("missing"));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No control with text \"missing\" in the view");
    }
}

TEST(ElementTree, DisabledControlsAndResponsiveRegions) {
    const auto tree = app_view(false);
    auto close = t::get(tree, t::by_text("Close"));
    EXPECT_FALSE(close.enabled());
    EXPECT_THROW(close.press(), std::logic_error);

    // One const tree answers for both sizes, so the size handed to the lookup picks the branch,
    // not one fixed when the tree was built.
    EXPECT_TRUE(t::find(tree, t::by_text("narrow"), {819.9f, 600}).has_value());
    EXPECT_FALSE(t::find(tree, t::by_text("Wide"), {819.9f, 600}).has_value());
    auto wide = t::get(tree, t::by_text("Wide"), {820, 600}).press();
    EXPECT_EQ(std::get<Resized>(wide).width, 820);
}

TEST(ElementTree, ModifiersThatDoNotApplyNameTheElement) {
    // The call is kept in a function because the error is thrown while the element is being built,
    // and that has to happen inside the try block below.
    struct Case {
        std::function<void()> apply;
        const char* error;
    };
    const Case cases[] = {
        {[] { aw::text("x").padding(4); }, "padding() does not apply to a text"},
        {[] { aw::column().on_press(Close{}); }, "on_press() does not apply to a column"},
        {[] { aw::button("x").placeholder("y"); }, "placeholder() does not apply to a button"},
        {[] { aw::text("x").style(ui::theme::panel_style); }, "style() does not apply to a text"},
        {[] { aw::icon("no-such-glyph"); }, "Unknown icon glyph: no-such-glyph"},
    };
    for (const auto& c : cases) {
        try {
            c.apply();
            // Records the miss and goes on, so one case that does not throw cannot hide the rest.
            ADD_FAILURE() << c.error;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(ElementTree, SharedNodesAreCopiedBeforeAChange) {
    auto base = aw::text("shared").size(12);
    auto parent = aw::row({base});
    auto changed = base;
    // The row and both handles start from the same content; without a copy at this point the row's
    // child would turn to 20 as well.
    changed.size(20);
    EXPECT_EQ(parent.node()->children[0]->text_size, 12);
    EXPECT_EQ(changed.node()->text_size, 20);
}

TEST(ElementTree, ContextMenusAndKeyBindingsSpeakTheRootsType) {
    ui::toolkit::EditorContent content("body");
    auto editor = rw::text_editor(content)
                      .on_action([](ui::toolkit::EditorAction) { return RowMsg{Rename{"act"}}; })
                      .key_binding([](const ui::toolkit::KeyPress& k) -> std::optional<RowMsg> {
                          if (k.named == ui::toolkit::NamedKey::Enter && k.modifiers.ctrl) return RowMsg{Remove{1}};
                          return std::nullopt;
                      })
                      .placeholder("Request body");
    auto area = rw::context_menu(editor, [] {
        return rw::column({rw::button("Copy Selection").on_press(RowMsg{Rename{"copy"}})});
    });
    // One mapping at the root covers both the key binding and the menu, although the menu comes
    // from a builder function and not from a ready element.
    const auto tree = area.map([](RowMsg m) { return AppMsg{RowEdited{1, std::move(m)}}; });

    auto found = t::get(tree, t::by_text("Request body"));
    ui::toolkit::KeyPress ctrl_enter{ui::toolkit::NamedKey::Enter, "", {true, false, false, false}};
    ui::toolkit::KeyPress enter{ui::toolkit::NamedKey::Enter, "", {}};
    ASSERT_TRUE(found.key(ctrl_enter).has_value());
    EXPECT_EQ(std::get<Remove>(std::get<RowEdited>(*found.key(ctrl_enter)).msg).row, 1);
    EXPECT_FALSE(found.key(enter).has_value());

    auto menu = found.context_menu();
    auto copy = t::get(menu, t::by_text("Copy Selection")).press();
    EXPECT_EQ(std::get<Rename>(std::get<RowEdited>(copy).msg).text, "copy");
}

TEST(ElementTree, VisibleTextAndViewport) {
    auto label = aw::button(aw::row({aw::icon("plus"), aw::text(" Add Field"), aw::text("  (3)")}));
    // The icon adds no text, the leading space goes, and the run of two spaces before the bracket
    // becomes one.
    EXPECT_EQ(ui::toolkit::visible_text(*label.node()), "Add Field (3)");

    // The offset is divided by the distance that can be scrolled: 50 / (300 - 100) = 0.25. Later
    // 900 is cut to 200, which gives 1, and content of 80 in a viewport of 100 has nowhere to
    // scroll, which gives 0.
    ui::toolkit::Viewport v{0, 50, 0, 300, 0, 100};
    EXPECT_FLOAT_EQ(v.relative_offset_y(), 0.25f);
    v.offset_y = 900;  // clamped first
    EXPECT_FLOAT_EQ(v.relative_offset_y(), 1.0f);
    v.content_height = 80;  // not taller than the viewport
    EXPECT_FLOAT_EQ(v.relative_offset_y(), 0.0f);
}

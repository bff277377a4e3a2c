// The window as a screen reader reads it over AT-SPI, not through Qt's
// in-process interfaces: a context menu is a window layer of its own, and
// what the in-process tree shows of it says nothing of what the bus gets.
//
// ContextMenuOverAtSpi starts this binary again inside atspi_session.sh
// (Xvfb, a private D-Bus session with its accessibility bus, Qt's X11
// platform with the AT-SPI bridge), where the flow below runs: it opens a
// collection row's menu with the menu key and asks atspi_read.py
// (Debian's pyatspi) what the bus lists.
#include <string>
#include <vector>

#include "atspi_window.hpp"

namespace {

class AtSpiFlow : public corvane_test::AtSpiWindow {
protected:
    void SetUp() override {
        if (!std::getenv("CORVANE_ATSPI_FLOW")) GTEST_SKIP() << "runs inside atspi_session.sh (ContextMenuOverAtSpi)";
        open_on_bus();
    }
};

std::vector<std::string> names(const nlohmann::json& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu["entries"]) out.push_back(e["name"].get<std::string>());
    return out;
}

std::string focused(const nlohmann::json& menu) {
    for (const auto& e : menu["entries"])
        if (e["focused"].get<bool>()) return e["name"].get<std::string>();
    return {};
}

}  // namespace

TEST_F(AtSpiFlow, OpenContextMenuListsItsEntriesAndTheFocusedOne) {
    ASSERT_TRUE(ui_.press(ui_.button("Collections")));
    ASSERT_TRUE(ui_.set_text(ui_.input("New collection..."), "Shop"));
    ASSERT_TRUE(ui_.press(ui_.button("New")));
    const auto shop = ui_.button("Shop");
    ASSERT_TRUE(shop);
    auto bus = read_bus();
    ASSERT_TRUE(bus["menus"].empty()) << bus.dump();

    // The menu key on the focused row, as a keyboard user opens it.
    ASSERT_TRUE(ui_.focus(shop));
    ASSERT_TRUE(ui_.open_context_menu(shop));
    bus = read_bus();
    ASSERT_EQ(bus["menus"].size(), 1u) << bus.dump();
    const auto& menu = bus["menus"][0];
    EXPECT_EQ(menu["name"], "Shop");
    const std::vector<std::string> entries = {"New Folder",        "Variables",     "Rename",         "Export as Postman",
                                              "Export as HAR",     "Export as OpenAPI", "Run Collection", "Delete"};
    EXPECT_EQ(names(menu), entries) << menu.dump();
    // A screen reader announces them as menu items, not as buttons.
    for (const auto& e : menu["entries"]) EXPECT_EQ(e["role"], "menu item") << menu.dump();
    EXPECT_EQ(focused(menu), "New Folder");
    shoot("atspi-menu");

    // The focus moves on the bus as the keys move it.
    ui_.key(Qt::Key_Down);
    ui_.key(Qt::Key_Down);
    bus = read_bus();
    ASSERT_EQ(bus["menus"].size(), 1u) << bus.dump();
    EXPECT_EQ(focused(bus["menus"][0]), "Rename");

    // Closed, it is gone from the bus, entries and all.
    ui_.key(Qt::Key_Escape);
    bus = read_bus();
    EXPECT_TRUE(bus["menus"].empty()) << bus.dump();
    EXPECT_EQ(ui_.focused_name(), "Shop") << "the focus went back to the row";
}

// Runs the flow above on its own display and accessibility bus.
TEST(AtSpi, ContextMenuOverAtSpi) {
    if (std::getenv("CORVANE_ATSPI_FLOW")) GTEST_SKIP() << "the flow itself runs here";
    corvane_test::run_in_atspi_session("AtSpiFlow.*", 1);
}

// What the window offers besides widgets: its settings, window events,
// the native menu bar with its process-wide channel of menu events, the
// clipboard and the native file dialogs. Plain records and interfaces; the
// Qt renderer implements them.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ui/toolkit/editor.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::toolkit {

struct WindowSettings {
    std::string title;
    Size size{1024, 768};
    std::optional<Size> min_size;
    bool centered = true;
    bool resizable = true;
    // Fonts registered at start, as the bytes of TrueType files.
    std::vector<std::span<const std::uint8_t>> fonts;
    float default_text_size = 16;
    bool antialiasing = true;
    // Keys the window takes before the control with the focus unless that
    // control edits text (an input or an editor that is not read-only):
    // they reach the key-event subscriptions as not captured, and the
    // control does not see them. A key matches when its named key and text
    // are the same and it holds at least the modifiers given here.
    std::vector<KeyPress> window_keys;
};

using WindowId = std::uint64_t;

struct WindowEvent {
    enum class Kind : std::uint8_t { KeyPressed, KeyReleased, Opened, CloseRequested, Resized };
    Kind kind = Kind::KeyPressed;
    KeyPress key;           // key events
    bool captured = false;  // a widget consumed the event
    WindowId window = 0;
    Size size;              // opened and resized
};

enum class PredefinedItem : std::uint8_t { Cut, Copy, Paste, SelectAll, Services };

struct MenuItem {
    enum class Kind : std::uint8_t { Command, Separator, Submenu, Predefined };
    Kind kind = Kind::Command;
    std::string id;           // commands: the id that activations carry
    std::string label;
    std::string accelerator;  // "Ctrl+T", "Ctrl+Shift+K"
    PredefinedItem predefined = PredefinedItem::Copy;
    std::vector<MenuItem> items;  // submenus

    static MenuItem command(std::string id, std::string label, std::string accelerator = {});
    static MenuItem separator();
    static MenuItem submenu(std::string label, std::vector<MenuItem> items);
    static MenuItem predefined_item(PredefinedItem which);
};

struct MenuBar {
    std::vector<MenuItem> menus;  // submenus, left to right
};

// The id a predefined item's activation carries ("predefined:copy").
std::string predefined_item_id(PredefinedItem which);

// The process-wide channel of menu activations (item ids, oldest first).
class MenuEvents {
public:
    static MenuEvents& instance();
    void push(std::string id);
    std::optional<std::string> try_receive();
    void clear();

private:
    std::mutex mutex_;
    std::deque<std::string> queue_;
};

struct FileFilter {
    std::string name;                     // "JSON"
    std::vector<std::string> extensions;  // without dots: {"json"}
};

struct FileDialogOptions {
    std::optional<FileFilter> filter;
    // Dialogs that offer a choice of formats: every filter in order (the
    // first one is selected); `filter` is then left empty.
    std::vector<FileFilter> filters;
    std::string default_name;  // save dialogs
};

class Platform {
public:
    virtual ~Platform() = default;
    // Main thread only; a failing clipboard reads as nothing.
    virtual std::optional<std::string> read_clipboard() = 0;
    virtual void write_clipboard(std::string_view text) = 0;
    // From any coroutine on the runtime: the dialog is shown on the main
    // thread; the answer is the path, or nothing when it was cancelled.
    virtual boost::asio::awaitable<std::optional<std::filesystem::path>> pick_open_file(FileDialogOptions options) = 0;
    virtual boost::asio::awaitable<std::optional<std::filesystem::path>> pick_save_file(FileDialogOptions options) = 0;
    // Main thread only. Closing the main window ends the program's run.
    virtual void close_window(WindowId window) = 0;
    // Scrolls the scrollable with this id to a relative offset (0 to 1 on
    // each axis); nothing when no such widget is shown.
    virtual void scroll_to(std::string_view id, float relative_x, float relative_y) = 0;
    // Gives the input or editor with this id the keyboard focus; nothing
    // when no such widget is shown.
    virtual void focus(std::string_view id) = 0;
    // Moves the text cursor of the input or editor with this id to the end
    // of its text.
    virtual void move_cursor_to_end(std::string_view id) = 0;
};

// A platform for headless tests: an in-memory clipboard and dialog answers
// queued in advance (none left: cancelled).
class MemoryPlatform : public Platform {
public:
    std::optional<std::string> read_clipboard() override;
    void write_clipboard(std::string_view text) override;
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_open_file(FileDialogOptions options) override;
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_save_file(FileDialogOptions options) override;
    void close_window(WindowId window) override;
    void scroll_to(std::string_view id, float relative_x, float relative_y) override;
    void focus(std::string_view id) override;
    void move_cursor_to_end(std::string_view id) override;

    struct Scroll {
        std::string id;
        float x = 0, y = 0;
    };
    std::vector<WindowId> closed_windows() const;
    std::vector<Scroll> scrolls() const;
    // The ids given focus, and those whose cursor was moved to the end, in order.
    std::vector<std::string> focused() const;
    std::vector<std::string> cursors_to_end() const;

    void queue_answer(std::optional<std::filesystem::path> answer);
    std::vector<FileDialogOptions> asked() const;

private:
    std::optional<std::filesystem::path> next_answer(FileDialogOptions options);

    mutable std::mutex mutex_;
    std::optional<std::string> clipboard_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<FileDialogOptions> asked_;
    std::vector<WindowId> closed_;
    std::vector<Scroll> scrolls_;
    std::vector<std::string> focused_;
    std::vector<std::string> cursors_to_end_;
};

}  // namespace corvane_client::ui::toolkit

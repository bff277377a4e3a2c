/*
 * Builds menu records, passes menu activations through one process-wide queue, and imitates a
 * window's services in memory. The menu factories set the fields their kind uses and leave the
 * others at their defaults. MemoryPlatform answers file dialogs from a queue filled beforehand and
 * appends window, scroll, focus and cursor requests to lists, which the const getters return as
 * copies. Both classes guard their state with a mutex held for a single call, so a sequence of
 * calls is not atomic.
 */
#include "ui/toolkit/platform.hpp"

namespace corvane_client::ui::toolkit {

MenuItem MenuItem::command(std::string id, std::string label, std::string accelerator) {
    MenuItem item;
    item.kind = Kind::Command;
    item.id = std::move(id);
    item.label = std::move(label);
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = Kind::Submenu;
    item.label = std::move(label);
    item.items = std::move(items);
    return item;
}

// The label stays empty; the id is derived from the item, so Copy carries "predefined:copy".
MenuItem MenuItem::predefined_item(PredefinedItem which) {
    MenuItem item;
    item.kind = Kind::Predefined;
    item.predefined = which;
    item.id = predefined_item_id(which);
    return item;
}

std::string predefined_item_id(PredefinedItem which) {
    switch (which) {
        case PredefinedItem::Cut: return "predefined:cut";
        case PredefinedItem::Copy: return "predefined:copy";
        case PredefinedItem::Paste: return "predefined:paste";
        case PredefinedItem::SelectAll: return "predefined:select-all";
        // Leaves the switch for the final return, which also covers a value outside the
        // enumeration.
        case PredefinedItem::Services: break;
    }
    return "predefined:services";
}

MenuEvents& MenuEvents::instance() {
    // Never deleted, so code that runs during static destruction can still push or receive.
    static MenuEvents* events = new MenuEvents();  // lives for the whole process
    return *events;
}

void MenuEvents::push(std::string id) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(id));
}

// Returns at once instead of waiting. The empty check and the pop share one lock, so two receivers
// cannot take the same id.
std::optional<std::string> MenuEvents::try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto id = std::move(queue_.front());
    queue_.pop_front();
    return id;
}

void MenuEvents::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

// Gives nothing until the first write; writing an empty text then reads back as an empty string.
std::optional<std::string> MemoryPlatform::read_clipboard() {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

void MemoryPlatform::write_clipboard(std::string_view text) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::string(text);
}

// The request is recorded before the queue is checked, so an unanswered dialog still shows up in
// asked(). With a path and then nullopt queued, the first call gives the path, the second a
// cancellation, and so does the third, from the empty queue.
std::optional<std::filesystem::path> MemoryPlatform::next_answer(FileDialogOptions options) {
    std::lock_guard lock(mutex_);
    asked_.push_back(std::move(options));
    if (answers_.empty()) return std::nullopt;
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

// The coroutine starts only when awaited, so the request is recorded and the answer taken then.
// Open and save dialogs draw from the same queue.
boost::asio::awaitable<std::optional<std::filesystem::path>> MemoryPlatform::pick_open_file(FileDialogOptions options) {
    co_return next_answer(std::move(options));
}

boost::asio::awaitable<std::optional<std::filesystem::path>> MemoryPlatform::pick_save_file(FileDialogOptions options) {
    co_return next_answer(std::move(options));
}

void MemoryPlatform::queue_answer(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

std::vector<FileDialogOptions> MemoryPlatform::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void MemoryPlatform::close_window(WindowId window) {
    std::lock_guard lock(mutex_);
    closed_.push_back(window);
}

void MemoryPlatform::scroll_to(std::string_view id, float relative_x, float relative_y) {
    std::lock_guard lock(mutex_);
    // The id is copied because the view may not outlive the call; offsets are kept unclamped.
    scrolls_.push_back(Scroll{std::string(id), relative_x, relative_y});
}

void MemoryPlatform::focus(std::string_view id) {
    std::lock_guard lock(mutex_);
    focused_.emplace_back(id);
}

void MemoryPlatform::move_cursor_to_end(std::string_view id) {
    std::lock_guard lock(mutex_);
    cursors_to_end_.emplace_back(id);
}

std::vector<std::string> MemoryPlatform::focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
}

std::vector<std::string> MemoryPlatform::cursors_to_end() const {
    std::lock_guard lock(mutex_);
    return cursors_to_end_;
}

std::vector<WindowId> MemoryPlatform::closed_windows() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<MemoryPlatform::Scroll> MemoryPlatform::scrolls() const {
    std::lock_guard lock(mutex_);
    return scrolls_;
}

}  // namespace corvane_client::ui::toolkit

#include "cli/progress_lines.hpp"

#include <unistd.h>

#include <ostream>
#include <streambuf>

namespace corvane_client::cli {

ProgressLines::ProgressLines(std::ostream& err, bool gather)
    : err_(err), gather_(gather), on_signal_([this] { write_on_signal(); }) {
    if (gather_) writer_ = std::thread([this] { write_when_due(); });
}

ProgressLines::~ProgressLines() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        writer_.join();
    }
    flush();
}

void ProgressLines::line(std::string_view text) {
    if (!gather_) {
        err_ << text << std::flush;  // one write per line: standard error is unbuffered
        return;
    }
    std::unique_lock lock(mutex_);
    if (signalled_) {
        write_to_descriptor(STDERR_FILENO, text);
        return;
    }
    const bool first = held_.empty();
    held_ += text;
    if (std::chrono::steady_clock::now() - last_write_ >= kGatherTime) {
        write_held(lock);
        return;
    }
    if (first) {
        lock.unlock();
        changed_.notify_one();
    }
}

void ProgressLines::flush() {
    std::unique_lock lock(mutex_);
    write_held(lock);
}

// Straight to the stream's buffer: the writer's thread is not to flush the
// standard output tied to standard error. The lock stays held, so lines
// reach the stream in the order they came.
void ProgressLines::write_held(std::unique_lock<std::mutex>& lock) {
    (void)lock;
    if (held_.empty()) return;
    if (auto* buffer = err_.rdbuf()) {
        buffer->sputn(held_.data(), static_cast<std::streamsize>(held_.size()));
        buffer->pubsync();
    }
    held_.clear();
    last_write_ = std::chrono::steady_clock::now();
}

void ProgressLines::write_when_due() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (held_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = last_write_ + kGatherTime;
        if (std::chrono::steady_clock::now() >= due) {
            write_held(lock);
            continue;
        }
        changed_.wait_until(lock, due);
    }
}

// On the signal's thread, straight to the descriptor: the lines hold no
// control characters (their names went through terminal_line).
void ProgressLines::write_on_signal() {
    std::lock_guard lock(mutex_);
    write_to_descriptor(STDERR_FILENO, held_);
    held_.clear();
    signalled_ = true;
}

}  // namespace corvane_client::cli

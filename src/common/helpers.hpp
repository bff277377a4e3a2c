// Small helpers shared by the request editor, the GraphQL view, the script
// runner and the command line. Pure apart from reading the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json.hpp"
#include "common/result.hpp"

namespace corvane_client {

// The value as JSON with two-space indentation; none when writing fails
// (the writer replaces invalid UTF-8 instead of failing, so in practice it
// always gives a text).
std::optional<std::string> pretty_json_text(const nlohmann::json& value);

// The value as compact JSON.
std::string compact_json_text(const nlohmann::json& value);
// The fallback form used where producing the indented text failed; the
// error is not used.
std::string compact_json_text(const nlohmann::json& value, const json::Error& discarded);

// The text without one final line break: "\r\n" as a whole, else a final
// "\n"; anything else (a final "\r" alone included) unchanged.
std::string trim_line_ending(std::string_view text);

// True once the monotonic clock has reached the deadline.
bool deadline_passed(std::chrono::steady_clock::time_point deadline);

// A wait of `ms` milliseconds for a steady-clock timer, capped at about 285
// years: a longer one would overflow the clock's nanoseconds (or turn
// negative) and end at once.
std::chrono::milliseconds capped_wait(std::uint64_t ms);

// The whole content of a file, or the system's error (interrupted reads
// are retried).
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Who may read a file written by `write_whole_file`.
enum class FileAccess {
    // What the file has today: an existing file keeps its mode, a new one
    // gets the process's usual mode (0666 less the umask).
    Default,
    // Readable and writable by the owner only (0600), also when a file of
    // that name existed with a wider mode.
    OwnerOnly,
};
// Creates the file or replaces its whole content; the system's error on
// failure (interrupted writes are retried). The content goes to a new file
// beside the target (behind a symbolic link, beside the file it names),
// which is flushed to the disk and then renamed over the target: a failed
// or interrupted write leaves an existing file as it was, and the partial
// one is removed. A target that is not a regular file (a device such as
// /dev/stdout, a pipe) is written in place.
Result<void, std::error_code> write_whole_file(const std::filesystem::path& path, std::string_view content,
                                               FileAccess access);

// Removes the partial files `write_whole_file` is writing at this moment
// (their targets stay as they were). For a process about to end on a
// signal; safe to call from any thread.
void remove_partial_files();

// Why `read_regular_file` gave no content.
enum class ReadRefusal {
    System,      // the system's error in `error`
    NotRegular,  // a device, a pipe, a folder, ...
    TooLarge,    // more bytes than the bound
};
struct ReadFailure {
    ReadRefusal refusal = ReadRefusal::System;
    std::error_code error;
};
// The whole content of a regular file of at most `max_size` bytes, read
// through one descriptor, so that what is checked is what is read. A pipe
// or device is refused at once, without waiting for a writer or reading
// from it.
Result<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::uint64_t max_size);
// "not a regular file", "larger than {bound}" or the system's message.
std::string read_failure_text(const ReadFailure& failure, std::uint64_t max_size);
// A byte count as people read it: "512 MiB", "64 KiB", "1500 bytes".
std::string byte_size_text(std::uint64_t bytes);

// One CSV field: enclosed in double quotes (inner quotes doubled) only when
// it holds a comma, a double quote, a carriage return or a line feed.
std::string csv_field(std::string_view value);

// The accepted values of the command line's output format option.
const std::vector<std::string>& output_format_names();

}  // namespace corvane_client

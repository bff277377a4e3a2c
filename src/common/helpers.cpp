/*
 * Small helpers for JSON text, waits, whole-file reading and writing, and short texts for output.
 * Writing has the most parts: write_whole_file follows a link to its target, then either writes a
 * device or pipe in place or has replace_file build a new file beside the target and rename it
 * over. While such a file is being built, a PartialFile keeps its path in a list guarded by a
 * mutex, from which remove_partial_files deletes what is unfinished. File errors are returned as
 * values, taken from errno right after the failing call.
 */
#include "common/helpers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>

namespace corvane_client {

std::optional<std::string> pretty_json_text(const nlohmann::json& value) {
    json::Writer w(2);
    w.generic(value);
    return w.take();
}

std::string compact_json_text(const nlohmann::json& value) {
    json::Writer w;
    w.generic(value);
    return w.take();
}

// Same text as the overload above; the error is accepted and ignored.
std::string compact_json_text(const nlohmann::json& value, const json::Error& /*discarded*/) {
    return compact_json_text(value);
}

// Takes off one line ending at most: `a\r\n\r\n` becomes `a\r\n`. A lone `\r` at the end stays.
std::string trim_line_ending(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    else if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return std::string(text);
}

bool deadline_passed(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

std::chrono::milliseconds capped_wait(std::uint64_t ms) {
    // This many milliseconds is 9.0e18 nanoseconds, just under the signed 64-bit limit of about
    // 9.22e18, so the result can still be converted to nanoseconds without overflow.
    constexpr std::uint64_t kLongestWaitMs = 9'000'000'000'000ULL;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(ms, kLongestWaitMs)));
}

// Reads until end of file with no limit on size, and doesn't ask what kind of file it is;
// read_regular_file does both.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(std::error_code(errno, std::system_category()));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            // Saved before close(), which may overwrite errno.
            const auto ec = std::error_code(errno, std::system_category());
            ::close(fd);
            return unexpected(ec);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {

// Call it directly after the failing call, before anything else can change errno.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// write() may take only part of the data, so the view shrinks by what was taken: if 4 of 10 bytes
// went out, the next round writes the other 6. Returns an empty error code on success, also for
// empty content.
std::error_code write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The partial files being written now, for remove_partial_files.
std::mutex partial_files_mutex;
// Callers must hold partial_files_mutex for as long as they use the reference.
std::vector<std::string>& partial_files() {
    static std::vector<std::string> files;
    return files;
}

// Keeps a path in the list for exactly as long as the object lives. It can't be copied, since each
// copy's destructor would take an entry out.
class PartialFile {
public:
    explicit PartialFile(std::string path) : path_(std::move(path)) {
        std::lock_guard lock(partial_files_mutex);
        partial_files().push_back(path_);
    }
    ~PartialFile() {
        std::lock_guard lock(partial_files_mutex);
        auto& files = partial_files();
        // The path may be renamed or unlinked by now; only the list entry is dropped here, the
        // file itself is not touched.
        if (auto it = std::find(files.begin(), files.end(), path_); it != files.end()) files.erase(it);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A new file beside `target`, named after it, opened with `mode` (the
// umask applies, as for any new file).
int create_beside(const std::filesystem::path& target, mode_t mode, std::string& created) {
    // The same folder means the same file system, which rename() needs. A bare name such as
    // `notes.txt` has no parent path, so the current folder is used.
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Shared by all threads, so two writes of one target at the same time get different names; the
    // process id does the same between processes.
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For target `report.csv`, process 4321, counter 0 and random part 98765 the name is
        // `.report.csv.4321-0-98765.part`.
        const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(entropy() % 1000000) + ".part";
        created = (dir / name).string();
        // O_EXCL makes the open fail if the name exists, even as a symbolic link, so nobody else's
        // file is ever opened or overwritten.
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        // Only a taken name is worth another try; any other error goes straight back to the caller
        // as a negative descriptor.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes `content` into a new file beside the target and renames it over
// the target once it is on the disk.
std::error_code replace_file(const std::filesystem::path& target, std::string_view content, FileAccess access) {
    // Looked up before the new file is made, as the old file's mode is needed to carry it over.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    std::string temp;
    // Owner-only content gets 0600 from the moment the file exists, so there is no time in which
    // others could open it. Otherwise the umask narrows 0666, for example to 0644 with a umask of
    // 022.
    const int fd = create_beside(target, access == FileAccess::OwnerOnly ? 0600 : 0666, temp);
    if (fd < 0) return last_error();
    PartialFile partial(temp);
    // Holds the first error. Each later step runs only while it is empty, except close(), which
    // must happen either way.
    std::error_code ec;
    if (access == FileAccess::OwnerOnly) {
        // The umask may have removed bits from the mode given to open(); this sets it exactly.
        if (::fchmod(fd, 0600) != 0) ec = last_error();
    } else if (exists) {
        // Its owner may differ (a file written by another user in a shared
        // folder): the new one is then ours, with the old file's mode.
        if (::fchmod(fd, existing.st_mode & 07777) != 0) ec = last_error();
    }
    if (!ec) ec = write_all(fd, content);
    // Must come before the rename: otherwise a crash could leave the target's name on a file whose
    // content never reached the disk.
    if (!ec && ::fsync(fd) != 0) ec = last_error();
    // close() can report a late write error, which counts as failure only if nothing failed
    // earlier.
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
    // The old target is untouched at this point, since the rename is the last step that can set an
    // error.
    if (ec) {
        ::unlink(temp.c_str());
        return ec;
    }
    // The rename itself reaches the disk with its folder.
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Failing to open or sync the folder is not reported, as the new content is already in place
    // under the target's name.
    if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

// A device or pipe is written as it is: nothing could be renamed over it.
std::error_code write_in_place(const std::filesystem::path& path, std::string_view content) {
    // Without O_CREAT, a target that vanished since the check is an error and not a new file.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return last_error();
    std::error_code ec = write_all(fd, content);
    if (::close(fd) != 0 && !ec) ec = last_error();
    return ec;
}

}  // namespace

Result<void, std::error_code> write_whole_file(const std::filesystem::path& path, std::string_view content,
                                               FileAccess access) {
    // A path such as `out/` names no file and is refused before anything is touched.
    if (path.empty() || !path.has_filename()) return unexpected(std::make_error_code(std::errc::invalid_argument));
    std::filesystem::path target = path;
    struct stat link {};
    // lstat() looks at the link itself, where stat() would already follow it. Renaming over the
    // unresolved path would replace the link.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The link stays; the file it names is replaced.
        std::error_code ignored;
        auto resolved = std::filesystem::weakly_canonical(path, ignored);
        if (!ignored && resolved.has_filename()) target = std::move(resolved);
    }
    struct stat st {};
    // A target that doesn't exist makes stat() fail and goes on to replace_file, which creates it.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return unexpected(std::make_error_code(std::errc::is_a_directory));
        if (auto ec = write_in_place(target, content)) return unexpected(ec);
        return {};
    }
    if (auto ec = replace_file(target, content, access)) return unexpected(ec);
    return {};
}

// A write still under way then fails at its rename, because its file is gone. A path renamed just
// before makes unlink() fail, which is ignored.
void remove_partial_files() {
    std::lock_guard lock(partial_files_mutex);
    for (const auto& path : partial_files()) ::unlink(path.c_str());
}

// Refuses anything but a regular file of at most `max_size` bytes. The limit is checked against
// the stated size first and again while reading, since the file may grow in between.
Result<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::uint64_t max_size) {
    // Not blocking: a pipe without a writer would wait in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return unexpected(ReadFailure{ReadRefusal::System, last_error()});
    // Closes the descriptor on each return below. The error in a returned failure is built before
    // this destructor runs, so close() can't change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return unexpected(ReadFailure{ReadRefusal::System, last_error()});
    if (!S_ISREG(st.st_mode)) return unexpected(ReadFailure{ReadRefusal::NotRegular, {}});
    if (static_cast<std::uint64_t>(st.st_size) > max_size) return unexpected(ReadFailure{ReadRefusal::TooLarge, {}});
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        // Up to one byte past the stated size: a file that grew meanwhile
        // is read on, within the bound.
        const std::uint64_t left = max_size - out.size();
        // Asks for one byte more than is allowed, so that too much data shows. With a limit of 10
        // and 10 bytes read, `left` is 0 and `room` is 1: a read of 0 means the end, a read of 1
        // means too large.
        const std::size_t room = left >= sizeof buf ? sizeof buf : static_cast<std::size_t>(left) + 1;
        const ssize_t n = ::read(fd, buf, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(ReadFailure{ReadRefusal::System, last_error()});
        }
        if (n == 0) break;
        // Tested before appending, so `out` never exceeds `max_size` and the subtraction that
        // gives `left` can't wrap.
        if (out.size() + static_cast<std::size_t>(n) > max_size) return unexpected(ReadFailure{ReadRefusal::TooLarge, {}});
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Uses a larger unit only when it divides evenly, trying the largest first: 1048576 gives `1 MiB`,
// 2048 gives `2 KiB`, but 1536 stays `1536 bytes`.
std::string byte_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// `max_size` should be the limit given to read_regular_file, as the failure itself doesn't carry
// it.
std::string read_failure_text(const ReadFailure& failure, std::uint64_t max_size) {
    switch (failure.refusal) {
        case ReadRefusal::NotRegular: return "not a regular file";
        case ReadRefusal::TooLarge: return "larger than " + byte_size_text(max_size);
        case ReadRefusal::System: break;
    }
    return failure.error.message();
}

// Quotes a value only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// `x,y` becomes `"x,y"` and `a"b` becomes `"a""b"`. An empty value stays empty.
std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The list is built on the first call, and the reference stays valid until the program's static
// objects are destroyed.
const std::vector<std::string>& output_format_names() {
    static const std::vector<std::string> names{"text", "json", "csv"};
    return names;
}

}  // namespace corvane_client

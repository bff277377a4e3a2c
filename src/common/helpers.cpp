#include "common/helpers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

std::string compact_json_text(const nlohmann::json& value, const json::Error& /*discarded*/) {
    return compact_json_text(value);
}

std::string trim_line_ending(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    else if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return std::string(text);
}

bool deadline_passed(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

std::chrono::milliseconds capped_wait(std::uint64_t ms) {
    constexpr std::uint64_t kLongestWaitMs = 9'000'000'000'000ULL;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(ms, kLongestWaitMs)));
}

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(std::error_code(errno, std::system_category()));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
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

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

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

// Writes into a fresh 0600 file beside the target and renames it over the
// target once the content is on disk.
std::error_code replace_with_private_file(const std::filesystem::path& path, std::string_view content) {
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return last_error();
    std::error_code ec = write_all(fd, content);
    if (!ec && ::fsync(fd) != 0) ec = last_error();
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = last_error();
    if (ec) ::unlink(temp.c_str());
    return ec;
}

}  // namespace

Result<void, std::error_code> write_whole_file(const std::filesystem::path& path, std::string_view content,
                                               FileAccess access) {
    if (path.empty() || !path.has_filename()) return unexpected(std::make_error_code(std::errc::invalid_argument));
    if (access == FileAccess::OwnerOnly) {
        if (auto ec = replace_with_private_file(path, content)) return unexpected(ec);
        return {};
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return unexpected(last_error());
    std::error_code ec = write_all(fd, content);
    if (::close(fd) != 0 && !ec) ec = last_error();
    if (ec) return unexpected(ec);
    return {};
}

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

const std::vector<std::string>& output_format_names() {
    static const std::vector<std::string> names{"text", "json", "csv"};
    return names;
}

}  // namespace corvane_client

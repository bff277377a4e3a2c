#include "common/helpers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

const std::vector<std::string>& output_format_names() {
    static const std::vector<std::string> names{"text", "json", "csv"};
    return names;
}

}  // namespace corvane_client

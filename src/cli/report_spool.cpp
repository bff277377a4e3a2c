#include "cli/report_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace corvane_client::cli {

namespace {

// An anonymous file in the temporary folder; -1 when none can be made.
// glibc's tmpfile() would always use /tmp.
int open_anonymous_file() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string name = dir + "/corvane-report-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace

ReportSpool::~ReportSpool() {
    if (fd_ >= 0) ::close(fd_);
}

void ReportSpool::append(std::string_view text) {
    if (file_failed_) {
        memory_ += text;
        return;
    }
    if (used_ + text.size() > kBufferBytes) {
        flush();
        if (text.size() > kBufferBytes || file_failed_) {
            write_out(text);
            return;
        }
    }
    if (!buffer_) buffer_.reset(new char[kBufferBytes]);
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
}

void ReportSpool::flush() {
    if (used_ == 0) return;
    write_out(std::string_view(buffer_.get(), used_));
    used_ = 0;
}

void ReportSpool::write_out(std::string_view text) {
    if (!file_failed_ && fd_ < 0) {
        fd_ = open_anonymous_file();
        file_failed_ = fd_ < 0;
    }
    while (!file_failed_ && !text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A full or read-only folder, a file size limit: the rest stays
            // here.
            file_failed_ = true;
            break;
        }
        file_bytes_ += static_cast<std::uint64_t>(n);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    memory_ += text;
}

AppResult<void> ReportSpool::copy_to(std::ostream& out) {
    if (fd_ >= 0 && file_bytes_ > 0) {
        if (!buffer_) buffer_.reset(new char[kBufferBytes]);
        // What the buffer holds comes after the file's part; it is written
        // from a copy, since reading back reuses the buffer.
        std::string held(buffer_.get(), used_);
        used_ = 0;
        std::uint64_t left = file_bytes_;
        off_t at = 0;
        while (left > 0) {
            const ssize_t n = ::pread(fd_, buffer_.get(), kBufferBytes < left ? kBufferBytes : left, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return err(AppError::io("Failed to read back the collection report from its temporary file"));
            out.write(buffer_.get(), n);
            left -= static_cast<std::uint64_t>(n);
            at += n;
        }
        out.write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
        out.write(held.data(), static_cast<std::streamsize>(held.size()));
        return {};
    }
    out.write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
    if (used_ > 0) out.write(buffer_.get(), static_cast<std::streamsize>(used_));
    return {};
}

}  // namespace corvane_client::cli

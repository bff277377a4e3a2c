// Where a collection report keeps its results' finished text until the run
// ends, so that a run's memory does not grow with its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "common/app_error.hpp"

namespace corvane_client::cli {

// The text is gathered in a small buffer and written from there to an
// anonymous temporary file in $TMPDIR (else /tmp), gone with the process
// whatever way it ends; a report that fits the buffer never reaches a file.
// A file that cannot be made or written never stops a run: what it could
// not take stays in memory, after what it holds.
class ReportSpool {
public:
    ReportSpool() = default;
    ReportSpool(const ReportSpool&) = delete;
    ReportSpool& operator=(const ReportSpool&) = delete;
    ~ReportSpool();

    void append(std::string_view text);

    // Copies everything appended to `out`, in order. Fails only when the
    // file cannot be read back.
    AppResult<void> copy_to(std::ostream& out);

    static constexpr std::size_t kBufferBytes = 64 * 1024;

private:
    void flush();
    // Writes to the file; what it does not take goes to memory_.
    void write_out(std::string_view text);

    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    int fd_ = -1;
    bool file_failed_ = false;  // no more writes to the file
    std::uint64_t file_bytes_ = 0;
    std::string memory_;
};

}  // namespace corvane_client::cli

// A stand-in xdg-open first on the PATH while it lives: a shell script in
// a folder of its own that writes what its commands print to a record
// file (whole: to a temporary name first, then moved into place).
#pragma once

#include <string>
#include <string_view>

namespace corvane_test {

class FakeXdgOpen {
public:
    // Its arguments, one a line, then their number.
    static constexpr std::string_view kRecordArguments =
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo \"$#\"";

    explicit FakeXdgOpen(std::string_view commands = kRecordArguments);
    ~FakeXdgOpen();  // the PATH as it was
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // The folder of the script (first on the PATH).
    const std::string& dir() const { return dir_; }
    // What the script printed once it has run; "<never ran>" when it has
    // not within 2 s.
    std::string recorded() const;

private:
    std::string dir_;
    std::string record_;
    std::string old_path_;
};

}  // namespace corvane_test

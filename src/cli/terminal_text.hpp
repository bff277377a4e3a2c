#pragma once

#include <streambuf>
#include <string>
#include <string_view>

namespace corvane_client::cli {

// Standard error carries names, warnings and messages that came from
// imported files, scripts and servers. A terminal would act on the control
// characters among them (an escape sequence can move the cursor, erase the
// lines above, retitle the window or hide text), so every control character
// but tab and line feed is written as U+FFFD; the text around it is kept.
// C1 controls are caught in their UTF-8 form (C2 80 to C2 9F).
// One line of text for either stream, for a name or message that came from
// a file, a script or a server: the filter's control characters, line
// feeds among them, become U+FFFD, so that the text neither moves the
// terminal nor starts a line of its own (a name cannot print a fake
// summary line).
std::string terminal_line(std::string_view text);

class ControlCharacterFilter : public std::streambuf {
public:
    explicit ControlCharacterFilter(std::streambuf* target) : target_(target) {}
    ControlCharacterFilter(const ControlCharacterFilter&) = delete;
    ControlCharacterFilter& operator=(const ControlCharacterFilter&) = delete;
    ~ControlCharacterFilter() override;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool write(std::string_view text);

    std::streambuf* target_;
    // A lead byte C2 at the end of one write waits for the next byte.
    bool pending_c2_ = false;
    bool failed_ = false;
};

}  // namespace corvane_client::cli

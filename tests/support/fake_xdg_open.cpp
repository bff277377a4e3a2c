/*
 * Puts a generated shell script ahead of the real xdg-open by prefixing the PATH, and waits for
 * the record file it leaves behind. The destructor puts the old PATH value back.
 */
#include "support/fake_xdg_open.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_server.hpp"

namespace corvane_test {

FakeXdgOpen::FakeXdgOpen(std::string_view commands) {
    const std::string script = write_temp_file("xdg-open", "");
    dir_ = script.substr(0, script.rfind('/'));
    record_ = dir_ + "/record";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete before anything can run it.
    std::ofstream(script) << "#!/bin/sh\n{ " << commands << "\n} > '" << record_ << ".tmp'\nmv '" << record_
                          << ".tmp' '" << record_ << "'\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
}

FakeXdgOpen::~FakeXdgOpen() { ::setenv("PATH", old_path_.c_str(), 1); }

std::string FakeXdgOpen::recorded() const {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(record_);
        // The file appears under this name only once finished, so being able to open it means the
        // output is whole.
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<never ran>";
}

}  // namespace corvane_test

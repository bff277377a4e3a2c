// The program's entry: the console runner with any argument; without
// arguments it becomes the window program installed next to it, so that a
// command never loads the window's libraries.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "cli/runner.hpp"

namespace {

constexpr const char* kWindowProgram = "corvane-window";

int start_window(char** argv) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto window = (ec ? std::filesystem::path(argv[0]).parent_path() : self.parent_path()) / kWindowProgram;
    // The window program gets the same arguments (none) and environment.
    execv(window.c_str(), argv);
    const int cause = errno;
    std::cerr << ("Error: Failed to start the window program " + window.string() + ": " + std::strerror(cause) +
                  "\n")
              << std::flush;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return corvane_client::cli::program_entry(argc, argv, [&] { return start_window(argv); });
}

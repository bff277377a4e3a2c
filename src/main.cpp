// The program's entry: the window without arguments, the console runner with.
#include <cstdio>

#include "common/log.hpp"

int main(int argc, char** argv) {
    (void)argv;
    corvane_client::log::init_from_env();
    if (argc <= 1) {
        std::fprintf(stderr, "The window is not part of this build; run with --help for the command line.\n");
        return 1;
    }
    std::fprintf(stderr, "The command-line runner is not part of this build yet.\n");
    return 2;
}

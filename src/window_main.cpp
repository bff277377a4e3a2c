// The window program, started by `corvane` without arguments (with
// arguments it runs the console commands as `corvane` does).
#include "cli/runner.hpp"
#include "ui/qt/app_window.hpp"

int main(int argc, char** argv) {
    return corvane_client::cli::program_entry(argc, argv, [&] { return corvane_client::ui::qt::run_gui(argc, argv); });
}

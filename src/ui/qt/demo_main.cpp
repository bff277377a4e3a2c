// A window of the toolkit's demo view: `corvane_ui_demo`.
#include <algorithm>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "common/blocking_pool.hpp"
#include "ui/qt/icon_font.hpp"
#include "ui/qt/program.hpp"
#include "ui/views/demo.hpp"

namespace ui = corvane_client::ui;

int main(int argc, char** argv) {
    // At least one thread, as hardware_concurrency may return 0.
    boost::asio::thread_pool runtime(std::max(1u, std::thread::hardware_concurrency()));
    corvane_client::BlockingPool pool;
    ui::toolkit::WindowSettings settings;
    settings.title = "Corvane toolkit demo";
    settings.size = {1024, 768};
    settings.min_size = ui::toolkit::Size{660, 520};
    settings.fonts.push_back(ui::qt::lucide_font_bytes());
    std::string preview;
    // One JSON object per line, numbered from 0 to 199.
    for (int i = 0; i < 200; ++i) preview += "{\"line\": " + std::to_string(i) + ", \"ok\": true}\n";
    int status = 0;
    {
        // The enclosing block ends the program's life before the runtime stops, so its executor
        // still exists while it is torn down. The start-up function captures preview by reference,
        // which works because preview outlives the program, and it returns no first task.
        ui::qt::Program<ui::views::demo::DemoState, ui::views::demo::DemoMessage> program(
            argc, argv, ui::toolkit::Runtime{runtime.get_executor(), pool},
            {settings,
             [&] { return std::pair{ui::views::demo::make_demo_state(3, preview), ui::toolkit::Task<ui::views::demo::DemoMessage>::none()}; },
             ui::views::demo::demo_update, ui::views::demo::demo_view, {},
             [](const ui::views::demo::DemoState& s) { return s.dark_mode; },
             {}});
        status = program.run();
    }
    runtime.stop();
    runtime.join();
    return status;
}

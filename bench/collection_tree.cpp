// Time of the collections panel's state work on a large tree: 200
// collections with 10,000 saved requests (50 each: 10 at the root, 40 in a
// folder and a nested sub-folder), every node open. Measures one
// `visible_tree_rows` (the rows a view pass draws) and one message applied
// followed by the rows again (a click on a folder), median and p95 over many
// rounds. Then the same tree in the real window's collections panel (Qt's
// offscreen platform): one update, view and reconcile of the whole window
// per message, for a click on a folder and for a scroll step of the tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include <QApplication>

#include "support/memory_secret_store.hpp"
#include "ui/app/collection_tree.hpp"
#include "ui/qt/app_window.hpp"
#include "ui/qt/renderer.hpp"
#include "ui/update/update.hpp"

namespace ui = corvane_client::ui;

using namespace corvane_client;

namespace {

constexpr int kCollections = 200;
constexpr int kRequestsPerCollection = 50;
constexpr int kRounds = 300;

// Builds the same tree on each call, since ids come from a counter that starts at 1. main relies
// on this: a folder id taken from one tree also names a folder in the second tree given to the
// window.
ui::app::CollectionTreeState large_tree() {
    ui::app::CollectionTreeState state;
    std::vector<models::Collection> collections;
    for (int c = 1; c <= kCollections; ++c) {
        models::Collection col;
        col.id = c;
        col.name = "Collection " + std::to_string(c);
        collections.push_back(col);
    }
    ui::app::set_collections_view_list(state, collections);
    std::int32_t next_id = 1;
    for (int c = 1; c <= kCollections; ++c) {
        // Folders and requests draw on one counter, so no id repeats between them. Collection 1
        // gets folders 1 and 2 and requests 3 to 52; collection 2 starts at 53.
        const std::int32_t top = next_id++, sub = next_id++;
        std::vector<models::CollectionFolder> folders{{top, c, "Folder", std::nullopt, 0},
                                                           {sub, c, "Sub-folder", top, 0}};
        std::vector<ui::app::TreeRequest> requests;
        for (int r = 0; r < kRequestsPerCollection; ++r) {
            ui::app::TreeRequest req;
            req.id = next_id++;
            req.collection_id = c;
            // Requests 0 to 9 stay at the root, 10 to 29 go in the folder and 30 to 49 in the
            // sub-folder. The explicit optional gives the conditional a common type with nullopt.
            req.folder_id = r < 10 ? std::nullopt : std::optional<std::int32_t>(r < 30 ? top : sub);
            req.name = "Request " + std::to_string(r);
            req.method = "GET";
            req.sort_order = r;
            requests.push_back(std::move(req));
        }
        ui::app::replace_collection_contents(state, c, std::move(folders), std::move(requests));
    }
    // The flags are sized from the finished vectors, so this has to follow the loop that fills
    // them; earlier, the folder count would be short.
    state.collection_expanded.assign(state.collections.size(), true);
    state.folder_expanded.assign(state.folders.size(), true);
    return state;
}

// Runs the step kRounds times and times each call separately. The clock is read before the sample
// is stored, so push_back stays outside the measured time.
template <class F>
void measure(const char* what, F&& step) {
    std::vector<double> ms;
    ms.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 300 sorted samples these are indexes 150 and 285. Multiplying before dividing keeps the
    // integer arithmetic from dropping to zero.
    std::printf("%-40s median %7.3f ms   p95 %7.3f ms\n", what, ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
    auto state = large_tree();
    std::size_t rows = 0;
    measure("visible_tree_rows (10,000 requests open)", [&] { rows = ui::app::visible_tree_rows(state).size(); });
    const std::int32_t folder_id = state.folders[state.folders.size() / 2].id;
    measure("toggle a folder, then the rows", [&] {
        // The same folder is toggled every round, so the samples mix both directions of the click.
        ui::app::update_collections_view(state, ui::app::CollectionMessage{ui::app::CollectionMessage::ToggleFolder{folder_id}});
        rows = ui::app::visible_tree_rows(state).size();
    });
    std::printf("rows drawn: %zu\n", rows);

    // Qt reads this variable when the application object is constructed, so it must be set before
    // the window exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::random_device rd;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvane-bench-tree-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    {
        namespace app = ui::app;
        // The database lives in the temporary folder and secrets stay in memory.
        app::ShellContext context{[path = dir / "corvane.db"] { return AppResult<std::filesystem::path>(path); }, {},
                                  std::make_shared<corvane_test::InMemorySecretStore>()};
        ui::qt::AppWindow window(argc, argv, context);
        auto& program = window.program();
        program.state().collections_view = large_tree();
        program.state().show_collections = true;
        window.host().show();
        // The first draw and its pending events are handled here, so building the initial widgets
        // does not count towards the first measured round.
        program.render_now();
        window.host().process_events();
        auto& renderer = window.host().renderer();
        // Measures one kind of message; message_at receives the round number, so successive
        // messages can differ.
        auto window_step = [&](const char* what, auto message_at) {
            renderer.reset_stats();
            int round = 0;
            measure(what, [&] {
                // The returned task is dropped without being run here, so the timing covers the
                // state change and the render.
                auto task = ui::update::update(program.state(), ui::update::Message{ui::update::Collection{message_at(round++)}});
                (void)task;
                program.render_now();
            });
            // measure calls the step exactly kRounds times, so this is a mean: 600 widgets created
            // would print 2.0.
            std::printf("  widgets created per update: %.1f\n",
                        static_cast<double>(renderer.stats().widgets_created) / kRounds);
        };
        window_step("window: toggle a folder (update, view, reconcile)", [&](int) {
            return ui::app::CollectionMessage{ui::app::CollectionMessage::ToggleFolder{folder_id}};
        });
        // The offset grows from 0 to 11,960 over the 300 rounds.
        window_step("window: scroll the tree by 40 px", [&](int round) {
            return ui::app::CollectionMessage{ui::app::CollectionMessage::TreeScrolled{40.0f * static_cast<float>(round), 600}};
        });
        // The name's length cycles from 0 to 39 and then returns to empty, so each message differs
        // from the one before.
        window_step("window: type into the new-collection name", [&](int round) {
            return ui::app::CollectionMessage{
                ui::app::CollectionMessage::NewCollectionNameChanged{std::string(static_cast<std::size_t>(round % 40), 'x')}};
        });
    }
    // The window's block has ended, so it is destroyed before its folder goes. The error code
    // keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

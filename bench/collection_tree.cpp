// Time of the collections panel's state work on a large tree: 200
// collections with 10,000 saved requests (50 each: 10 at the root, 40 in a
// folder and a nested sub-folder), every node open. Measures one
// `visible_tree_rows` (the rows a view pass draws) and one message applied
// followed by the rows again (a click on a folder), median and p95 over many
// rounds. The panel's view and the renderer's reconcile come on top of this.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ui/collection_tree.hpp"

using namespace corvane_client;

namespace {

constexpr int kCollections = 200;
constexpr int kRequestsPerCollection = 50;
constexpr int kRounds = 300;

ui::CollectionTreeState large_tree() {
    ui::CollectionTreeState state;
    std::vector<models::Collection> collections;
    for (int c = 1; c <= kCollections; ++c) {
        models::Collection col;
        col.id = c;
        col.name = "Collection " + std::to_string(c);
        collections.push_back(col);
    }
    ui::set_collections_view_list(state, collections);
    std::int32_t next_id = 1;
    for (int c = 1; c <= kCollections; ++c) {
        const std::int32_t top = next_id++, sub = next_id++;
        std::vector<models::CollectionFolder> folders{{top, c, "Folder", std::nullopt, 0},
                                                           {sub, c, "Sub-folder", top, 0}};
        std::vector<models::CollectionRequest> requests;
        for (int r = 0; r < kRequestsPerCollection; ++r) {
            models::CollectionRequest req;
            req.id = next_id++;
            req.collection_id = c;
            req.folder_id = r < 10 ? std::nullopt : std::optional<std::int32_t>(r < 30 ? top : sub);
            req.name = "Request " + std::to_string(r);
            req.method = "GET";
            req.sort_order = r;
            requests.push_back(std::move(req));
        }
        ui::replace_collection_contents(state, c, std::move(folders), std::move(requests));
    }
    state.collection_expanded.assign(state.collections.size(), true);
    state.folder_expanded.assign(state.folders.size(), true);
    return state;
}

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
    std::printf("%-40s median %7.3f ms   p95 %7.3f ms\n", what, ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
}

}  // namespace

int main() {
    auto state = large_tree();
    std::size_t rows = 0;
    measure("visible_tree_rows (10,000 requests open)", [&] { rows = ui::visible_tree_rows(state).size(); });
    const std::int32_t folder_id = state.folders[state.folders.size() / 2].id;
    measure("toggle a folder, then the rows", [&] {
        ui::update_collections_view(state, ui::CollectionMessage{ui::CollectionMessage::ToggleFolder{folder_id}});
        rows = ui::visible_tree_rows(state).size();
    });
    std::printf("rows drawn: %zu\n", rows);
    return 0;
}

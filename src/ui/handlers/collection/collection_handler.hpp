// The collection handler: every change the collections panel asks for
// (collections, folders and saved requests created, renamed, moved and
// deleted, variables saved), the imports and exports of collections through
// the file dialog tasks, and the two roads between a request tab and the
// collection store (Save / Save As, opening a saved request). What waits on
// the credential store or reads rows runs as a job in the background
// that ends in one message (database_job.hpp, collection_jobs.hpp): imports,
// exports, opening a saved request, the write of a save, the edits of
// folders and saved requests, the deletes, the variables' secrets, the
// read of a run's requests and the reloads of the collection list and of
// a collection's contents; dialogs and file reads and writes are tasks.
// The tree holds no request bodies: a whole row is read only by the job
// that opens, saves or runs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/update/message.hpp"
#include "ui/handlers/namespaces.hpp"

namespace corvane_client::ui::handlers::collection {

// Reads every collection (secret variables restored) in the background, on
// a database connection of its own, with the stored request counts and the
// contents of every collection open now; when they arrive, and no later
// reload was asked for meanwhile, they are installed. A failed read gives
// the tree an empty list. The sidebar's reload (`sidebar`) reads no
// contents and logs a failed read.
AppTask reload_collections(AppState& state, bool sidebar = false);
// Reads one collection's folders and saved requests (without their
// bodies) in the background and replaces them in the tree when they
// arrive, unless a later read of them was asked for; a failed read counts
// as none.
AppTask reload_collection_contents(AppState& state, std::int32_t collection_id);

// Save (`save_as` false) or Save As of the active request tab: what is
// written is made from the tab at once, the row and its secrets are written
// in the background, and the tab is linked to the row when they are in.
// While a save runs, another is refused.
AppTask save_request_tab(AppState& state, bool save_as);
// Opens the saved request with that id (searched among the loaded ones)
// into a new tab, or into the GraphQL view for a saved GraphQL request,
// once the returned task has restored its secrets.
AppTask open_saved_request(AppState& state, std::int32_t request_id);

// ---- file dialog tasks ----------------------------------------------------------

// What an import dialog brought back: nothing when cancelled; else the file
// name and either its text or why it could not be taken ("shop.json cannot
// be read", "shop.json is not UTF-8 text").
struct ImportFile {
    std::optional<std::string> text;
    std::string file_name;
    std::optional<std::string> error;
};
// Reads a chosen file whole; it must be UTF-8 text.
ImportFile read_import_file(const std::filesystem::path& path);

AppTask pick_collection_import_file_task();
AppTask pick_openapi_import_file_task();
AppTask pick_har_import_file_task();
// The save dialogs of the exports; a file of the window's database at
// `database` is refused with an error toast and left as it is.
AppTask pick_postman_export_file_task(std::string collection_name, std::string content,
                                      std::optional<std::filesystem::path> database);
AppTask pick_har_export_file_task(std::string collection_name, std::string content,
                                  std::optional<std::filesystem::path> database);
AppTask pick_openapi_export_file_task(std::string collection_name, std::string content,
                                      std::optional<std::filesystem::path> database);

}  // namespace corvane_client::ui::handlers::collection

// What the files of the collection handler share: the panel's state and its
// list of running jobs, and the steps the message table
// (collection_handler.cpp) hands each message to. The tree's own changes
// are in tree_edits.cpp, imports and exports in collection_files.cpp, Save
// and Save As in collection_save.cpp, opening a saved request in
// collection_open.cpp; the jobs they start are in collection_jobs.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.hpp"
#include "ui/handlers/collection/collection_handler.hpp"
#include "ui/handlers/collection/collection_jobs.hpp"
#include "ui/handlers/namespaces.hpp"
#include "ui/update/message.hpp"

namespace corvane_client::ui::handlers::collection {

using CM = CollectionMessage;
using JobKind = CollectionTreeState::JobKind;

inline CollectionTreeState& tree(AppState& state) { return state.collections_view; }

// The id of the collection at that place of the list, if there is one.
inline std::optional<std::int32_t> collection_id_at(const AppState& state, std::size_t position) {
    const auto& list = state.collections_view.collections;
    if (position >= list.size()) return std::nullopt;
    return list[position].id;
}

// A job of the panel starts: its id, and what the panel says while it runs.
inline std::uint64_t start_job(AppState& state, std::string label, JobKind kind) {
    const std::uint64_t id = ++state.next_request_id;
    tree(state).jobs.push_back(CollectionTreeState::Job{id, std::move(label), kind});
    return id;
}

inline void finish_job(AppState& state, std::uint64_t id) {
    std::erase_if(tree(state).jobs, [id](const auto& job) { return job.id == id; });
}

inline Message collection_message(CollectionMessage m) { return Message{Collection{std::move(m)}}; }

// The error's display text of a failed result; none for a success.
template <class T>
std::optional<std::string> error_text(const AppResult<T>& r) {
    if (r) return std::nullopt;
    return r.error().to_string();
}

// ---- the tree's own changes (tree_edits.cpp) --------------------------------------------------

// Notes that the collection's contents are to be read (their newer read
// is this one); its generation.
std::uint64_t ask_contents(CollectionTreeState& t, std::int32_t collection_id);
// The collection's folders and saved requests (no bodies), on a job's
// connection; a failed read counts as none.
CollectionContents read_collection_contents(const persistence::Database& db, std::int32_t collection_id,
                                            std::uint64_t generation);

// The changes of folders, saved requests, variables and the deletes run in
// the background and end in `TreeChanged`, with the contents of their
// collection read again in the same job; creating and renaming a
// collection write on the main thread and reload the list in the
// background.
AppTask create_collection(AppState& state);
AppTask rename_collection(AppState& state);
AppTask delete_collection(AppState& state, std::size_t position);
AppTask create_folder(AppState& state);
AppTask rename_folder(AppState& state);
AppTask delete_folder(AppState& state, std::int32_t folder_id);
AppTask rename_request(AppState& state);
AppTask delete_request(AppState& state, std::int32_t request_id);
AppTask move_request(AppState& state, std::int32_t request_id, bool up);
AppTask move_request_to_folder(AppState& state, std::int32_t request_id, std::optional<std::int32_t> folder_id);
AppTask save_variables(AppState& state, std::size_t position);
AppTask tree_changed(AppState& state, CM::TreeChanged& m);
// Reads the requests of the collection at that place of the list in the
// background; the runner starts on them when they arrive
// (`run_requests_read`).
AppTask run_collection(AppState& state, std::size_t position);
AppTask run_requests_read(AppState& state, CM::RunRequestsRead& m);
void collections_loaded(AppState& state, CM::CollectionsLoaded& m);

// ---- imports and exports (collection_files.cpp) ------------------------------------------------

// A chosen file runs its import in the background; a file that could not
// be taken gets its error toast at once (the cause names the file), a
// cancelled dialog nothing. `Loaded` is one of the three `*FileLoaded`.
template <class Loaded>
AppTask start_import(AppState& state, ImportKind kind, std::string_view prefix, Loaded& loaded);
AppTask import_finished(AppState& state, CM::ImportFinished& done);
AppTask start_export(AppState& state, std::size_t position, CM::ExportFormat format);
// The document goes to the save dialog; a failed export did nothing more.
AppTask export_ready(AppState& state, CM::ExportReady& ready);

// ---- Save and Save As (collection_save.cpp) ------------------------------------------------------

AppTask request_saved(AppState& state, CM::RequestSaved& m);

// ---- opening (collection_open.cpp) ---------------------------------------------------------------

void saved_request_opened(AppState& state, CM::SavedRequestOpened& m);

}  // namespace corvane_client::ui::handlers::collection

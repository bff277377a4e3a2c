// The collection handler's message table: each message of the collections
// panel to the step that handles it (collection_panel.hpp).
#include "ui/handlers/handlers.hpp"

#include "common/overloaded.hpp"
#include "ui/handlers/collection/collection_panel.hpp"

namespace corvane_client::ui::handlers {

// Takes the message by value, so that the steps get its alternatives as mutable references and can
// move large parts out, such as an imported file's text. Each branch returns the task to run next,
// or none when the state change is all there is.
AppTask handle_collection_message(AppState& state, CollectionMessage message) {
    using namespace collection;
    // A reference into the state, not a copy: what view or a step changes in the tree is seen by
    // the lines after it.
    auto& t = tree(state);
    auto view = [&] { update_collections_view(t, message); };
    return std::visit(
        Overloaded{
            [&](CM::ToggleCollection& m) -> AppTask {
                // The collections and their expanded flags are separate lists, so the position is
                // checked against both. With three collections, position 3 is not known: view
                // still gets the message, but nothing is indexed or loaded.
                const bool known = m.position < t.collections.size() && m.position < t.collection_expanded.size();
                // Read before view, which flips the flag; afterwards an opening could not be told
                // from a closing. Contents are loaded only on opening.
                const bool was_closed = known && !t.collection_expanded[m.position];
                view();
                if (was_closed) return reload_collection_contents(state, t.collections[m.position].id);
                return AppTask::none();
            },
            [&](CM::ToggleFolder& m) -> AppTask {
                view();
                for (std::size_t i = 0; i < t.folders.size(); ++i) {
                    if (t.folders[i].id != m.folder_id) continue;
                    if (!folder_is_open(t, i)) return reload_collection_contents(state, t.folders[i].collection_id);
                    break;
                }
                return AppTask::none();
            },
            [&](CM::CreateCollection&) -> AppTask {
                // The step runs before view, so it works from the state as it was when the message
                // came, before the panel's own update changes it. The create, rename, delete and
                // open branches below keep the same order.
                auto task = create_collection(state);
                view();
                return task;
            },
            [&](CM::SubmitRenameCollection&) -> AppTask {
                auto task = rename_collection(state);
                view();
                return task;
            },
            [&](CM::DeleteCollection& m) -> AppTask {
                // The position is resolved to a collection here, against the list as it still
                // stands before view.
                auto task = delete_collection(state, m.position);
                view();
                return task;
            },
            [&](CM::CreateFolder&) -> AppTask {
                auto task = create_folder(state);
                view();
                return task;
            },
            [&](CM::SubmitRenameFolder&) -> AppTask {
                auto task = rename_folder(state);
                view();
                return task;
            },
            [&](CM::DeleteFolder& m) -> AppTask {
                auto task = delete_folder(state, m.folder_id);
                view();
                return task;
            },
            [&](CM::SubmitRenameRequest&) -> AppTask {
                auto task = rename_request(state);
                view();
                return task;
            },
            [&](CM::DeleteRequest& m) -> AppTask {
                auto task = delete_request(state, m.request_id);
                view();
                return task;
            },
            [&](CM::OpenRequest& m) -> AppTask {
                auto task = open_saved_request(state, m.request_id);
                view();
                return task;
            },
            [&](CM::MoveRequestUp& m) -> AppTask { return move_request(state, m.request_id, true); },
            [&](CM::MoveRequestDown& m) -> AppTask { return move_request(state, m.request_id, false); },
            [&](CM::MoveRequestToFolder& m) -> AppTask {
                // The three moves do not go through view; what they change is left to move_request
                // and move_request_to_folder.
                return move_request_to_folder(state, m.request_id, m.folder_id);
            },
            // One import or export at a time, whichever control asks (the
            // panel's buttons, the File menu).
            [&](CM::ImportCollectionFile&) -> AppTask {
                // view gets the message even when the import is then turned down. Exports are
                // started with the same Transfer job kind as imports.
                view();
                if (collection_transfer_running(t)) return AppTask::none();
                return pick_collection_import_file_task();
            },
            [&](CM::ImportOpenApi&) -> AppTask {
                view();
                if (collection_transfer_running(t)) return AppTask::none();
                return pick_openapi_import_file_task();
            },
            [&](CM::ImportHar&) -> AppTask {
                view();
                if (collection_transfer_running(t)) return AppTask::none();
                return pick_har_import_file_task();
            },
            [&](CM::CollectionFileLoaded& m) -> AppTask {
                // The prefix given here is for a file that could not be read; errors found while
                // parsing or storing get theirs in the job. An unreadable api.yaml on the OpenAPI
                // road shows "Invalid OpenAPI spec: api.yaml cannot be read".
                return start_import(state, ImportKind::Collection, "Import failed", m);
            },
            [&](CM::OpenApiFileLoaded& m) -> AppTask {
                return start_import(state, ImportKind::OpenApi, "Invalid OpenAPI spec", m);
            },
            [&](CM::HarFileLoaded& m) -> AppTask { return start_import(state, ImportKind::Har, "Invalid HAR file", m); },
            [&](CM::ImportFinished& m) -> AppTask { return import_finished(state, m); },
            [&](CM::ExportPostman& m) -> AppTask { return start_export(state, m.position, CM::ExportFormat::Postman); },
            [&](CM::ExportHar& m) -> AppTask { return start_export(state, m.position, CM::ExportFormat::Har); },
            [&](CM::ExportOpenApi& m) -> AppTask { return start_export(state, m.position, CM::ExportFormat::OpenApi); },
            [&](CM::ExportReady& m) -> AppTask { return export_ready(state, m); },
            [&](CM::SavedRequestOpened& m) -> AppTask {
                saved_request_opened(state, m);
                return AppTask::none();
            },
            [&](CM::CollectionsLoaded& m) -> AppTask {
                collections_loaded(state, m);
                return AppTask::none();
            },
            [&](CM::TreeChanged& m) -> AppTask { return tree_changed(state, m); },
            [&](CM::RequestSaved& m) -> AppTask { return request_saved(state, m); },
            [&](CM::ContentsLoaded& m) -> AppTask {
                // The contents are moved out of the message into the tree. A message without
                // contents changes nothing.
                if (m.contents) install_collection_contents(t, std::move(*m.contents));
                return AppTask::none();
            },
            [&](CM::RunCollection& m) -> AppTask { return run_collection(state, m.position); },
            [&](CM::RunRequestsRead& m) -> AppTask { return run_requests_read(state, m); },
            [&](CM::SaveRequest&) -> AppTask { return save_request_tab(state, false); },
            [&](CM::SaveRequestAs&) -> AppTask { return save_request_tab(state, true); },
            [&](CM::SaveVariables& m) -> AppTask { return save_variables(state, m.position); },
            [&](CM::ToggleVariables& m) -> AppTask {
                // Opening the editor opens a closed collection too.
                const bool was_closed = m.position < t.collections.size() && !collection_is_open(t, m.position);
                // view decides whether the collection really opens, so its state is asked again
                // afterwards and the contents are loaded only on a change from closed to open. A
                // position outside the list leaves was_closed false, and the index below is then
                // not reached.
                view();
                if (was_closed && collection_is_open(t, m.position))
                    return reload_collection_contents(state, t.collections[m.position].id);
                return AppTask::none();
            },
            [&](CM::StartNewFolder& m) -> AppTask {
                // The collection opens for the new folder's name field:
                // its contents are loaded when it was closed.
                bool was_closed = false;
                // This message names the collection by id, so its position has to be searched for.
                // If no collection has that id, was_closed stays false and nothing is loaded.
                for (std::size_t i = 0; i < t.collections.size(); ++i)
                    if (t.collections[i].id == m.collection_id) was_closed = !collection_is_open(t, i);
                // Must come after the search, because it may open the collection and so change
                // what collection_is_open answers.
                view();
                if (was_closed) return reload_collection_contents(state, m.collection_id);
                return AppTask::none();
            },
            // Editors opening and closing, typing: the view state only.
            [&](auto&) -> AppTask {
                // A message type without a branch of its own ends up here and still compiles, so a
                // new message that needs work beyond the view has to be given its own branch
                // above.
                view();
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers

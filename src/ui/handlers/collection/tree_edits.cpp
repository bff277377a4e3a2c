// The collection tree's own changes (collections, folders and saved
// requests created, renamed, moved and deleted, variables saved), the
// reloads of the list, and the start of a collection run.
#include "ui/handlers/collection/collection_panel.hpp"

#include <functional>

#include "common/log.hpp"
#include "persistence/database_request_saves.hpp"
#include "services/collection_ops.hpp"
#include "ui/handlers/database_job.hpp"

namespace corvane_client::ui::handlers::collection {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::collection";

namespace asio = boost::asio;

// A change that deletes credential-store entries or stores secrets runs in
// the background and ends in `TreeChanged`; `change` does it on the job's
// connection and gives the error's display text when it failed.
AppTask tree_change_job(AppState& state, CM::TreeChange what, std::int32_t collection_id, std::string label,
                        std::function<std::optional<std::string>(const persistence::Database&, services::SecretStore&)> change) {
    const std::uint64_t job = start_job(state, std::move(label), JobKind::Change);
    auto finished = [job, what, collection_id](std::optional<std::string> error) {
        return collection_message(CM{CM::TreeChanged{job, what, collection_id, std::move(error)}});
    };
    return database_job(
        state,
        [secrets = state.secrets, change = std::move(change), finished](const persistence::Database& db) {
            return finished(change(db, *secrets));
        },
        [finished](AppError why) { return finished(why.to_string()); });
}

}  // namespace

AppTask create_collection(AppState& state) {
    auto& t = tree(state);
    if (t.new_collection_name.empty()) return AppTask::none();
    auto made = services::create_collection(state.db, t.new_collection_name);
    if (!made) {
        LOG_ERROR("Error creating collection: {}", made.error().to_string());
        return AppTask::none();
    }
    t.new_collection_name.clear();
    // The list is installed once the reload has read the secret values of
    // the others too, so that no collection shows without them meanwhile.
    return reload_collections(state);
}

AppTask rename_collection(AppState& state) {
    auto& t = tree(state);
    if (!t.renaming_collection || *t.renaming_collection >= t.collections.size()) return AppTask::none();
    if (auto r = services::rename_collection(state.db, t.collections[*t.renaming_collection], t.rename_collection_text); !r) {
        LOG_ERROR("Error renaming collection: {}", r.error().to_string());
        return AppTask::none();
    }
    return reload_collections(state);
}

AppTask delete_collection(AppState& state, std::size_t position) {
    auto id = collection_id_at(state, position);
    if (!id) return AppTask::none();
    // The rows go first, then the entries of its variables and requests.
    return tree_change_job(state, CM::TreeChange::DeleteCollection, *id,
                           "Deleting " + tree(state).collections[position].name + "...",
                           [id = *id](const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::delete_collection(db, store, id));
                           });
}

void create_folder(AppState& state) {
    auto& t = tree(state);
    if (t.new_folder_name.empty() || !t.new_folder_collection) return;
    const std::int32_t collection = *t.new_folder_collection;
    if (auto r = services::create_folder(state.db, collection, t.new_folder_name, t.new_folder_parent); !r) {
        LOG_ERROR("Error creating folder: {}", r.error().to_string());
        return;
    }
    t.new_folder_name.clear();
    t.new_folder_collection.reset();
    t.new_folder_parent.reset();
    reload_collection_contents(state, collection);
}

void rename_folder(AppState& state) {
    auto& t = tree(state);
    if (!t.renaming_folder) return;
    const std::int32_t id = *t.renaming_folder;
    if (auto r = services::rename_folder(state.db, id, t.rename_folder_text); !r) {
        LOG_ERROR("Error renaming folder: {}", r.error().to_string());
        return;
    }
    if (const auto* f = find_tree_folder(t, id)) reload_collection_contents(state, f->collection_id);
}

AppTask delete_folder(AppState& state, std::int32_t folder_id) {
    const auto* f = find_tree_folder(tree(state), folder_id);
    if (!f) return AppTask::none();
    const std::int32_t collection = f->collection_id;
    return tree_change_job(state, CM::TreeChange::DeleteFolder, collection, "Deleting " + f->name + "...",
                           [collection, folder_id](const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::delete_folder(db, store, collection, folder_id));
                           });
}

void rename_request(AppState& state) {
    auto& t = tree(state);
    if (!t.renaming_request) return;
    const std::int32_t id = *t.renaming_request;
    if (auto r = services::rename_request(state.db, id, t.rename_request_text); !r) {
        LOG_ERROR("Error renaming request: {}", r.error().to_string());
        return;
    }
    if (const auto* q = find_tree_request(t, id)) reload_collection_contents(state, q->collection_id);
}

AppTask delete_request(AppState& state, std::int32_t request_id) {
    const auto* found = find_tree_request(tree(state), request_id);
    if (!found) return AppTask::none();
    // The service deletes the row, then the credential-store entries of the
    // row as stored.
    return tree_change_job(state, CM::TreeChange::DeleteRequest, found->collection_id, "Deleting " + found->name + "...",
                           [collection = found->collection_id, folder = found->folder_id, request_id](
                               const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::delete_request(db, store, collection, folder, request_id));
                           });
}

void move_request(AppState& state, std::int32_t request_id, bool up) {
    const auto* found = find_tree_request(tree(state), request_id);
    if (!found) return;
    const models::CollectionRequest request = *found;
    auto r = up ? services::move_request_up(state.db, request) : services::move_request_down(state.db, request);
    if (!r) {
        if (up) LOG_ERROR("Error moving request up: {}", r.error().to_string());
        else LOG_ERROR("Error moving request down: {}", r.error().to_string());
        return;
    }
    reload_collection_contents(state, request.collection_id);
}

void move_request_to_folder(AppState& state, std::int32_t request_id, std::optional<std::int32_t> folder_id) {
    auto r = persistence::move_request_to_folder(state.db, request_id, folder_id);
    if (!r) LOG_ERROR("Error moving request to folder: {}", r.error().to_string());
    update_collections_view(tree(state), CollectionMessage{CM::MoveRequestToFolder{request_id, folder_id}});
    if (!r) return;
    if (const auto* q = find_tree_request(tree(state), request_id)) reload_collection_contents(state, q->collection_id);
}

// The tree shows the edited variables at once; the secret values reach the
// credential store in the background.
AppTask save_variables(AppState& state, std::size_t position) {
    update_collections_view(tree(state), CollectionMessage{CM::SaveVariables{position}});
    const auto& list = tree(state).collections;
    if (position >= list.size()) return AppTask::none();
    const models::Collection& c = list[position];
    return tree_change_job(state, CM::TreeChange::SaveVariables, c.id, "Saving the variables of " + c.name + "...",
                           [id = c.id, variables = c.variables, secret_keys = c.secret_keys](
                               const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::save_collection_variables(db, store, id, variables, secret_keys));
                           });
}

AppTask tree_changed(AppState& state, const CM::TreeChanged& m) {
    finish_job(state, m.job);
    using C = CM::TreeChange;
    if (m.error) {
        switch (m.change) {
            case C::DeleteCollection: LOG_ERROR("Error deleting collection: {}", *m.error); break;
            case C::DeleteFolder: LOG_ERROR("Error deleting folder: {}", *m.error); break;
            case C::DeleteRequest: LOG_ERROR("Error deleting request: {}", *m.error); break;
            // The tree keeps the edited values until the next reload.
            case C::SaveVariables: LOG_ERROR("Failed to save collection variables: {}", *m.error); break;
        }
        return AppTask::none();
    }
    switch (m.change) {
        case C::DeleteFolder:
        case C::DeleteRequest: reload_collection_contents(state, m.collection_id); return AppTask::none();
        // A reload that read the list before this change was stored is
        // overtaken by this one.
        case C::DeleteCollection:
        case C::SaveVariables: break;
    }
    return reload_collections(state);
}

AppTask run_collection(AppState& state, std::size_t position) {
    const auto& list = tree(state).collections;
    if (position >= list.size()) return AppTask::none();
    const models::Collection collection = list[position];
    auto requests = persistence::list_requests_in_tree_order(state.db, collection.id);
    if (!requests) {
        notify_error(state.notifications, requests.error().to_string());
        return AppTask::none();
    }
    if (requests->empty()) {
        notify_warning_text(state.notifications, "Collection has no requests to run");
        return AppTask::none();
    }
    update_collections_view(tree(state), CollectionMessage{CM::RunCollection{position}});
    return AppTask::done(Message{Runner{CollectionRunnerMessage{
        CollectionRunnerMessage::Start{collection.name, std::move(*requests), collection.id}}}});
}

// ---- reloads -----------------------------------------------------------------------------------------

AppTask reload_collections(AppState& state, bool sidebar) {
    auto& t = tree(state);
    const std::uint64_t generation = ++t.list_generation;
    auto loaded = [generation, sidebar](AppResult<std::vector<models::Collection>> list,
                                        std::optional<std::vector<std::pair<std::int32_t, std::size_t>>> counts) {
        return collection_message(CM{CM::CollectionsLoaded{
            generation, std::make_shared<const AppResult<std::vector<models::Collection>>>(std::move(list)),
            std::move(counts), sidebar}});
    };
    return database_job(
        state,
        [secrets = state.secrets, loaded](const persistence::Database& db) {
            auto list = services::load_collections(db, *secrets);
            std::optional<std::vector<std::pair<std::int32_t, std::size_t>>> counts;
            if (auto c = persistence::count_collection_requests(db)) counts = std::move(*c);
            return loaded(std::move(list), std::move(counts));
        },
        [loaded](AppError why) { return loaded(unexpected(std::move(why)), std::nullopt); });
}

void reload_collection_contents(AppState& state, std::int32_t collection_id) {
    auto folders = persistence::list_collection_folders(state.db, collection_id);
    auto requests = persistence::list_collection_requests(state.db, collection_id);
    replace_collection_contents(tree(state), collection_id,
                                folders ? std::move(*folders) : std::vector<models::CollectionFolder>{},
                                requests ? std::move(*requests) : std::vector<models::CollectionRequest>{});
}

// A reload's list arrives: installed unless a later reload was asked for
// (whose list may hold what changed since this one read), then the open
// collections' contents are read again.
void collections_loaded(AppState& state, const CM::CollectionsLoaded& m) {
    auto& t = tree(state);
    if (m.generation != t.list_generation || !m.list) return;
    const auto& list = *m.list;
    if (m.sidebar) {
        set_collections_view_list(t, list ? *list : empty_collections_after_error(list.error()));
        return;
    }
    set_collections_view_list(t, list ? *list : std::vector<models::Collection>{});
    if (m.counts) set_stored_request_counts(t, *m.counts);
    std::vector<std::int32_t> open;
    for (std::size_t i = 0; i < t.collections.size(); ++i)
        if (collection_is_open(t, i)) open.push_back(t.collections[i].id);
    for (auto id : open) reload_collection_contents(state, id);
}

}  // namespace corvane_client::ui::handlers::collection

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

using Change = std::function<std::optional<std::string>(const persistence::Database&, services::SecretStore&)>;

// A change of the tree runs in the background and ends in `TreeChanged`;
// `change` does it on the job's connection and gives the error's display
// text when it failed. Unless the change reloads the whole list, the job
// then reads the collection's contents again (whether the change was made
// or not: the tree shows what the database holds). An empty label: the
// change is too quick for the panel to say it runs.
AppTask tree_change_job(AppState& state, CM::TreeChange what, std::int32_t collection_id, std::string label, Change change,
                        std::vector<std::int32_t> removed = {}) {
    // DeleteCollection and SaveVariables are the two changes after which tree_changed reloads the
    // whole list, and that reload reads the contents of the open collections itself. The others,
    // such as RenameFolder, read back the one collection they touched.
    const bool reads_contents = what != CM::TreeChange::DeleteCollection && what != CM::TreeChange::SaveVariables;
    // The number is taken here, when the change is asked for, and not in the job, so numbers
    // follow the order of the asks even if the jobs end in another order. The 0 goes unused,
    // because nothing is read then.
    const std::uint64_t generation = reads_contents ? ask_contents(tree(state), collection_id) : 0;
    const std::uint64_t job = start_job(state, std::move(label), JobKind::Change);
    // Both callbacks of database_job hold a copy of this closure, so a change that ran and one
    // that never got a connection end in the same message with the same job number. tree_changed
    // needs that number to finish the job.
    auto finished = [job, what, collection_id, removed = std::move(removed)](std::optional<std::string> error,
                                                                             std::shared_ptr<CollectionContents> contents) {
        return collection_message(
            CM{CM::TreeChanged{job, what, collection_id, std::move(error), std::move(contents), removed}});
    };
    return database_job(
        state,
        [secrets = state.secrets, change = std::move(change), finished, reads_contents, collection_id,
         generation](const persistence::Database& db) {
            // The change comes before the read, on the same connection, so the contents read below
            // already include it. A failed change does not return early: its error travels along
            // with the contents.
            auto error = change(db, *secrets);
            std::shared_ptr<CollectionContents> contents;
            if (reads_contents)
                contents = std::make_shared<CollectionContents>(read_collection_contents(db, collection_id, generation));
            // The contents pointer stays null for the two changes that reload the list, and
            // tree_changed tests for that.
            return finished(std::move(error), std::move(contents));
        },
        [finished](AppError why) { return finished(why.to_string(), nullptr); });
}

}  // namespace

// One counter serves the whole tree, while contents_asked keeps the newest number for each
// collection. With the counter at 4, an ask for collection 7 gets 5 and a second ask for it gets
// 6; the entry for 7 is then 6, so a result stamped 5 can be told from the newer one.
std::uint64_t ask_contents(CollectionTreeState& t, std::int32_t collection_id) {
    const std::uint64_t generation = ++t.contents_generation;
    t.contents_asked[collection_id] = generation;
    return generation;
}

// Runs inside jobs, so it takes the connection and the number from the caller and touches no
// window state. The id and number are copied into the result, which lets the receiver match it to
// its ask.
CollectionContents read_collection_contents(const persistence::Database& db, std::int32_t collection_id,
                                            std::uint64_t generation) {
    CollectionContents out;
    out.collection_id = collection_id;
    out.generation = generation;
    // The folders and the requests are read independently: if one list cannot be read it stays
    // empty and the other is still filled in.
    if (auto folders = persistence::list_collection_folders(db, collection_id)) out.folders = std::move(*folders);
    if (auto requests = persistence::list_collection_request_summaries(db, collection_id))
        out.requests = std::move(*requests);
    return out;
}

// Unlike the folder and request changes, this writes on the window's own connection before it
// returns. The reload alone goes through database_job. An empty name does nothing.
AppTask create_collection(AppState& state) {
    auto& t = tree(state);
    if (t.new_collection_name.empty()) return AppTask::none();
    auto made = services::create_collection(state.db, t.new_collection_name);
    if (!made) {
        LOG_ERROR("Error creating collection: {}", made.error().to_string());
        return AppTask::none();
    }
    // Cleared after the row is stored, so a failed create leaves the typed name in the field.
    t.new_collection_name.clear();
    // The list is installed once the reload has read the secret values of
    // the others too, so that no collection shows without them meanwhile.
    return reload_collections(state);
}

// Writes at once on the window's connection, as create_collection does, then asks for the list
// again.
AppTask rename_collection(AppState& state) {
    auto& t = tree(state);
    // renaming_collection is a position, not an id, so it is checked against the list as it is
    // now. With 3 collections, positions 0 to 2 pass and 3 ends here.
    if (!t.renaming_collection || *t.renaming_collection >= t.collections.size()) return AppTask::none();
    if (auto r = services::rename_collection(state.db, t.collections[*t.renaming_collection], t.rename_collection_text); !r) {
        LOG_ERROR("Error renaming collection: {}", r.error().to_string());
        return AppTask::none();
    }
    return reload_collections(state);
}

// The position is good only until the collection leaves the tree, so the id and the name are taken
// first and the job works with the id. tree_changed later settles the removal, or brings the
// collection back if the delete failed.
AppTask delete_collection(AppState& state, std::size_t position) {
    auto id = collection_id_at(state, position);
    if (!id) return AppTask::none();
    // A copy, not a reference: start_collection_delete takes this element out of the list, and the
    // name is still needed for the label after that.
    const std::string name = tree(state).collections[position].name;
    // The collection leaves the tree (and the save targets) now; the rows
    // go first, then the entries of its variables and requests.
    start_collection_delete(tree(state), position);
    return tree_change_job(state, CM::TreeChange::DeleteCollection, *id, "Deleting " + name + "...",
                           [id = *id](const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::delete_collection(db, store, id));
                           });
}

// Takes the collection, name and parent out of the form, empties the form and leaves the insert to
// the job. Without a name or a target collection nothing happens and the form stays as it is.
AppTask create_folder(AppState& state) {
    auto& t = tree(state);
    if (t.new_folder_name.empty() || !t.new_folder_collection) return AppTask::none();
    const std::int32_t collection = *t.new_folder_collection;
    std::string name = t.new_folder_name;
    // Copied before the resets below, as are the collection and the name; the job would otherwise
    // be given an empty form.
    const auto parent = t.new_folder_parent;
    t.new_folder_name.clear();
    t.new_folder_collection.reset();
    t.new_folder_parent.reset();
    return tree_change_job(state, CM::TreeChange::CreateFolder, collection, {},
                           [collection, name = std::move(name), parent](const persistence::Database& db, services::SecretStore&) {
                               return error_text(services::create_folder(db, collection, name, parent));
                           });
}

// The tree entry is looked up for its collection id, which says whose contents to read again after
// the rename. An id the tree no longer holds ends here without a job.
AppTask rename_folder(AppState& state) {
    auto& t = tree(state);
    if (!t.renaming_folder) return AppTask::none();
    const std::int32_t id = *t.renaming_folder;
    const auto* f = find_tree_folder(t, id);
    if (!f) return AppTask::none();
    // The new name is copied into the job, so typing in the field after this point does not change
    // what is stored.
    return tree_change_job(state, CM::TreeChange::RenameFolder, f->collection_id, {},
                           [id, name = t.rename_folder_text](const persistence::Database& db, services::SecretStore&) {
                               return error_text(services::rename_folder(db, id, name));
                           });
}

// Needs the folder's tree entry for the collection id and the label, so a folder the tree does not
// hold is not deleted.
AppTask delete_folder(AppState& state, std::int32_t folder_id) {
    const auto* f = find_tree_folder(tree(state), folder_id);
    if (!f) return AppTask::none();
    const std::int32_t collection = f->collection_id;
    // The ids of the requests under the folder are collected now, while the tree still holds them.
    // They travel with the job, and tree_changed adds them to gone_requests if the delete
    // succeeded.
    return tree_change_job(state, CM::TreeChange::DeleteFolder, collection, "Deleting " + f->name + "...",
                           [collection, folder_id](const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::delete_folder(db, store, collection, folder_id));
                           },
                           requests_under_folder(tree(state), folder_id));
}

// Works as rename_folder does: the id must still be in the tree, whose entry gives the collection
// to read again, and the typed name is copied into the job.
AppTask rename_request(AppState& state) {
    auto& t = tree(state);
    if (!t.renaming_request) return AppTask::none();
    const std::int32_t id = *t.renaming_request;
    const auto* q = find_tree_request(t, id);
    if (!q) return AppTask::none();
    return tree_change_job(state, CM::TreeChange::RenameRequest, q->collection_id, {},
                           [id, name = t.rename_request_text](const persistence::Database& db, services::SecretStore&) {
                               return error_text(services::rename_request(db, id, name));
                           });
}

// The collection and folder ids the service wants come from the tree entry and are copied into the
// job. The request's own id is the single entry of the removed list.
AppTask delete_request(AppState& state, std::int32_t request_id) {
    const auto* found = find_tree_request(tree(state), request_id);
    if (!found) return AppTask::none();
    // The service deletes the row, then the credential-store entries of the
    // row as stored.
    return tree_change_job(state, CM::TreeChange::DeleteRequest, found->collection_id, "Deleting " + found->name + "...",
                           [collection = found->collection_id, folder = found->folder_id, request_id](
                               const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::delete_request(db, store, collection, folder, request_id));
                           },
                           std::vector<std::int32_t>{request_id});
}

// Moves a request one way or the other in the stored order; the tree follows when the contents
// read after the move are installed.
AppTask move_request(AppState& state, std::int32_t request_id, bool up) {
    const auto* found = find_tree_request(tree(state), request_id);
    if (!found) return AppTask::none();
    // The direction is used twice: here it picks the change named in the message, and so the error
    // text in tree_changed, and inside the job it picks the service call. The job holds a copy of
    // the tree entry, since the tree may have changed by the time it runs.
    return tree_change_job(state, up ? CM::TreeChange::MoveRequestUp : CM::TreeChange::MoveRequestDown,
                           found->collection_id, {},
                           [request = *found, up](const persistence::Database& db, services::SecretStore&) {
                               return error_text(up ? services::move_request_up(db, request)
                                                    : services::move_request_down(db, request));
                           });
}

AppTask move_request_to_folder(AppState& state, std::int32_t request_id, std::optional<std::int32_t> folder_id) {
    // The tree is told of the move before the database is. The lookup below therefore sees the
    // tree as it stands after this update.
    update_collections_view(tree(state), CollectionMessage{CM::MoveRequestToFolder{request_id, folder_id}});
    const auto* q = find_tree_request(tree(state), request_id);
    // A request the tree does not hold is moved all the same; no contents
    // are read again then.
    const std::int32_t collection = q ? q->collection_id : 0;
    return tree_change_job(state, CM::TreeChange::MoveRequestToFolder, collection, {},
                           [request_id, folder_id](const persistence::Database& db, services::SecretStore&) {
                               return error_text(persistence::move_request_to_folder(db, request_id, folder_id));
                           });
}

// The tree shows the edited variables at once; the secret values reach the
// credential store in the background.
AppTask save_variables(AppState& state, std::size_t position) {
    // This has to come before the copies below: the job stores the variables and secret keys as
    // the collection holds them after this update.
    update_collections_view(tree(state), CollectionMessage{CM::SaveVariables{position}});
    const auto& list = tree(state).collections;
    // A position past the end starts no job, so nothing is stored.
    if (position >= list.size()) return AppTask::none();
    const models::Collection& c = list[position];
    // The job gets copies of the id, the variables and the secret keys, because c refers into a
    // list that a reload can replace while the job runs.
    return tree_change_job(state, CM::TreeChange::SaveVariables, c.id, "Saving the variables of " + c.name + "...",
                           [id = c.id, variables = c.variables, secret_keys = c.secret_keys](
                               const persistence::Database& db, services::SecretStore& store) {
                               return error_text(services::save_collection_variables(db, store, id, variables, secret_keys));
                           });
}

// The end of every tree_change_job. The order is fixed: close the job, show what the database
// holds, log an error or record the removed requests, settle a collection delete, then reload the
// list if the change calls for it.
AppTask tree_changed(AppState& state, CM::TreeChanged& m) {
    // Comes first and on every path, so a change that failed does not stay listed as running.
    finish_job(state, m.job);
    auto& t = tree(state);
    using C = CM::TreeChange;
    // Done even when the change failed, since the contents were read after the attempt. They are
    // null for the two changes that reload the list and when the job could not do its work.
    if (m.contents) install_collection_contents(t, std::move(*m.contents));
    if (m.error) {
        switch (m.change) {
            case C::DeleteCollection: LOG_ERROR("Error deleting collection: {}", *m.error); break;
            case C::DeleteFolder: LOG_ERROR("Error deleting folder: {}", *m.error); break;
            case C::DeleteRequest: LOG_ERROR("Error deleting request: {}", *m.error); break;
            // The tree keeps the edited values until the next reload.
            case C::SaveVariables: LOG_ERROR("Failed to save collection variables: {}", *m.error); break;
            case C::CreateFolder: LOG_ERROR("Error creating folder: {}", *m.error); break;
            case C::RenameFolder: LOG_ERROR("Error renaming folder: {}", *m.error); break;
            case C::RenameRequest: LOG_ERROR("Error renaming request: {}", *m.error); break;
            case C::MoveRequestUp: LOG_ERROR("Error moving request up: {}", *m.error); break;
            case C::MoveRequestDown: LOG_ERROR("Error moving request down: {}", *m.error); break;
            case C::MoveRequestToFolder: LOG_ERROR("Error moving request to folder: {}", *m.error); break;
        }
        // A collection whose delete failed comes back with the list.
        if (m.change != C::DeleteCollection) return AppTask::none();
    } else {
        // Reached after success alone, so a request whose delete failed is not marked gone.
        // Deleting a folder that held requests 4 and 9 adds both; changes that remove no requests
        // pass an empty list.
        t.gone_requests.insert(m.removed.begin(), m.removed.end());
    }
    // Runs for both outcomes of a collection delete, with true for a stored one, and before the
    // reload is asked for.
    if (m.change == C::DeleteCollection) finish_collection_delete(t, m.collection_id, !m.error);
    // A reload that read the list before this change was stored is
    // overtaken by this one.
    if (m.change == C::DeleteCollection || m.change == C::SaveVariables) return reload_collections(state);
    return AppTask::none();
}

// First half of starting a run: it reads the requests in a job, and run_requests_read does the
// rest when they arrive. The id and name are copied into the message because the list may have
// changed by then.
AppTask run_collection(AppState& state, std::size_t position) {
    const auto& list = tree(state).collections;
    if (position >= list.size()) return AppTask::none();
    const models::Collection& collection = list[position];
    // The requests are read whole (bodies, settings, scripts) in the
    // background; the run starts when they are in.
    const std::uint64_t job = start_job(state, "Reading the requests of " + collection.name + "...", JobKind::Change);
    using Requests = AppResult<std::vector<models::CollectionRequest>>;
    // Takes the requests or an error in one result type, so the work and the stopped callback can
    // share it and the job number comes back either way.
    auto read = [job, position, id = collection.id, name = collection.name](Requests requests) {
        return collection_message(
            CM{CM::RunRequestsRead{job, position, id, name, std::make_shared<Requests>(std::move(requests))}});
    };
    return database_job(
        state, [read, id = collection.id](const persistence::Database& db) {
            // The requests come in tree order, and the run is handed them in that same order.
            return read(persistence::list_requests_in_tree_order(db, id));
        },
        [read](AppError why) { return read(unexpected(std::move(why))); });
}

// Second half of starting a run. A failed read ends in an error notice and an empty collection in
// a warning; the runner gets its Start in the remaining case.
AppTask run_requests_read(AppState& state, CM::RunRequestsRead& m) {
    // Before the checks below, so that the early returns also close the job.
    finish_job(state, m.job);
    if (!m.requests) return AppTask::none();
    auto& requests = *m.requests;
    if (!requests) {
        notify_error(state.notifications, requests.error().to_string());
        return AppTask::none();
    }
    if (requests->empty()) {
        notify_warning_text(state.notifications, "Collection has no requests to run");
        return AppTask::none();
    }
    // The tree hears of the run only now, when there is at least one request to run.
    update_collections_view(tree(state), CollectionMessage{CM::RunCollection{m.position}});
    // Start goes out as a message and the runner's handler prepares the requests. The name and the
    // requests are moved out of m, so m must not be read for them after this.
    return AppTask::done(Message{Runner{CollectionRunnerMessage{
        CollectionRunnerMessage::Start{std::move(m.collection_name), std::move(*requests), m.collection_id}}}});
}

// ---- reloads -----------------------------------------------------------------------------------------

AppTask reload_collections(AppState& state, bool sidebar) {
    auto& t = tree(state);
    // Each reload takes the next number, and collections_loaded drops a list whose number is no
    // longer the latest. If reloads 3 and 4 are both running, list 3 is dropped whenever it
    // arrives and list 4 is installed.
    const std::uint64_t generation = ++t.list_generation;
    // The contents of the collections open now are read in the same job.
    std::vector<std::pair<std::int32_t, std::uint64_t>> open;
    // The open collections are noted here because the job has no access to the tree. A sidebar
    // reload asks for no contents, so its list of them stays empty.
    if (!sidebar)
        for (std::size_t i = 0; i < t.collections.size(); ++i)
            if (collection_is_open(t, i)) open.emplace_back(t.collections[i].id, ask_contents(t, t.collections[i].id));
    auto loaded = [generation, sidebar](AppResult<std::vector<models::Collection>> list,
                                        std::optional<std::vector<std::pair<std::int32_t, std::size_t>>> counts,
                                        std::shared_ptr<std::vector<CollectionContents>> contents) {
        return collection_message(CM{CM::CollectionsLoaded{
            generation, std::make_shared<const AppResult<std::vector<models::Collection>>>(std::move(list)),
            std::move(counts), sidebar, std::move(contents)}});
    };
    return database_job(
        state,
        [secrets = state.secrets, loaded, open](const persistence::Database& db) {
            // The list, the counts and the contents are read one after another on one connection
            // and leave in a single message, so the tree gets them together.
            auto list = services::load_collections(db, *secrets);
            std::optional<std::vector<std::pair<std::int32_t, std::size_t>>> counts;
            // Counts that cannot be read stay unset, and collections_loaded then leaves the stored
            // counts alone.
            if (auto c = persistence::count_collection_requests(db)) counts = std::move(*c);
            auto contents = std::make_shared<std::vector<CollectionContents>>();
            // Without a list there is no collection to put contents into, so the reads are
            // skipped.
            if (list)
                for (const auto& [id, asked] : open) contents->push_back(read_collection_contents(db, id, asked));
            return loaded(std::move(list), std::move(counts), std::move(contents));
        },
        [loaded](AppError why) { return loaded(unexpected(std::move(why)), std::nullopt, nullptr); });
}

// Reads one collection's contents without reloading the list and without an entry among the
// running jobs.
AppTask reload_collection_contents(AppState& state, std::int32_t collection_id) {
    const std::uint64_t generation = ask_contents(tree(state), collection_id);
    auto loaded = [](CollectionContents contents) {
        return collection_message(CM{CM::ContentsLoaded{std::make_shared<CollectionContents>(std::move(contents))}});
    };
    return database_job(
        state,
        [loaded, collection_id, generation](const persistence::Database& db) {
            return loaded(read_collection_contents(db, collection_id, generation));
        },
        [loaded, collection_id, generation](AppError) {
            // A failed job still answers its ask, with empty contents under the same collection id
            // and number.
            CollectionContents none;
            none.collection_id = collection_id;
            none.generation = generation;
            return loaded(std::move(none));
        });
}

// A reload's list arrives: installed unless a later reload was asked for
// (whose list may hold what changed since this one read), with the counts
// and the contents of the collections that were open.
void collections_loaded(AppState& state, CM::CollectionsLoaded& m) {
    auto& t = tree(state);
    // Drops the whole message, counts and contents included, when a later reload has been asked
    // for.
    if (m.generation != t.list_generation || !m.list) return;
    const auto& list = *m.list;
    // When the list could not be loaded, a sidebar reload installs what
    // empty_collections_after_error makes of the error, and any other reload installs an empty
    // list.
    if (m.sidebar) install_collection_list(t, list ? *list : empty_collections_after_error(list.error()));
    else install_collection_list(t, list ? *list : std::vector<models::Collection>{});
    // The list goes in first, since the counts and contents belong to its collections.
    if (m.counts) set_stored_request_counts(t, *m.counts);
    if (m.contents)
        for (auto& c : *m.contents) install_collection_contents(t, std::move(c));
}

}  // namespace corvane_client::ui::handlers::collection

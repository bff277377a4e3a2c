#include "ui/handlers/collection/collection_handler.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "import/collection_file.hpp"
#include "models/assembly.hpp"
#include "models/request.hpp"
#include "persistence/database_request_saves.hpp"
#include "protocols/graphql_records.hpp"
#include "services/collection_ops.hpp"
#include "services/request_save.hpp"
#include "services/saved_request.hpp"
#include "ui/handlers/collection/collection_jobs.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/views/http_request_view/tab_files.hpp"

namespace corvane_client::ui::handlers::collection {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::collection";

namespace asio = boost::asio;
using CM = CollectionMessage;

CollectionTreeState& tree(AppState& state) { return state.collections_view; }

std::optional<std::int32_t> collection_id_at(const AppState& state, std::size_t position) {
    const auto& list = state.collections_view.collections;
    if (position >= list.size()) return std::nullopt;
    return list[position].id;
}

// ---- background work ------------------------------------------------------------------------------

using JobKind = CollectionTreeState::JobKind;

// A job of the panel starts: its id, and what the panel says while it runs.
std::uint64_t start_job(AppState& state, std::string label, JobKind kind) {
    const std::uint64_t id = ++state.next_request_id;
    tree(state).jobs.push_back(CollectionTreeState::Job{id, std::move(label), kind});
    return id;
}

void finish_job(AppState& state, std::uint64_t id) {
    std::erase_if(tree(state).jobs, [id](const auto& job) { return job.id == id; });
}

Message collection_message(CollectionMessage m) { return Message{Collection{std::move(m)}}; }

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

template <class T>
std::optional<std::string> error_text(const AppResult<T>& r) {
    if (r) return std::nullopt;
    return r.error().to_string();
}

// ---- tree edits ----------------------------------------------------------------------------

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

// ---- imports ----------------------------------------------------------------------------------

// A chosen file runs its import in the background; a file that could not
// be taken gets its error toast at once (the cause names the file), a
// cancelled dialog nothing.
template <class Loaded>
AppTask start_import(AppState& state, ImportKind kind, std::string_view prefix, Loaded& loaded) {
    if (loaded.error) {
        notify_error(state.notifications, fmt::format("{}: {}", prefix, *loaded.error));
        return AppTask::none();
    }
    if (!loaded.text) return AppTask::none();
    const std::uint64_t job = start_job(
        state, loaded.file_name.empty() ? std::string("Importing...") : "Importing " + loaded.file_name + "...",
        JobKind::Transfer);
    // Shared, so that the job is not copied with its text.
    auto text = std::make_shared<std::string>(std::move(*loaded.text));
    return database_job(
        state,
        [secrets = state.secrets, kind, text, job](const persistence::Database& db) {
            auto done = run_collection_import(db, *secrets, kind, std::move(*text));
            done.job = job;
            return collection_message(CM{std::move(done)});
        },
        [job](AppError why) {
            CM::ImportFinished done;
            done.job = job;
            done.failure = fmt::format("Import failed: {}", why.to_string());
            return collection_message(CM{std::move(done)});
        });
}

AppTask import_finished(AppState& state, CM::ImportFinished& done) {
    finish_job(state, done.job);
    if (!done.imported) {
        notify_error(state.notifications, std::move(done.failure));
        return AppTask::none();
    }
    notify_success(state.notifications, std::move(*done.imported));
    if (!done.warnings.empty()) {
        std::string joined;
        for (const auto& w : done.warnings) joined += (joined.empty() ? "" : "\n") + w;
        notify_warning(state.notifications, std::move(joined));
    }
    return reload_collections(state);
}

// ---- exports ----------------------------------------------------------------------------------

AppTask start_export(AppState& state, std::size_t position, CM::ExportFormat format) {
    auto id = collection_id_at(state, position);
    if (!id) return AppTask::none();
    ExportSource source{*id, tree(state).collections[position].name, format, std::nullopt};
    if (format == CM::ExportFormat::Har && state.selected_environment)
        source.environment =
            export_::ExportEnvironment{state.selected_environment->variables, state.selected_environment->secret_keys};
    const std::uint64_t job = start_job(state, "Exporting " + source.collection_name + "...", JobKind::Transfer);
    return database_job(
        state,
        [secrets = state.secrets, source, job](const persistence::Database& db) {
            auto ready = run_collection_export(db, *secrets, source);
            ready.job = job;
            return collection_message(CM{std::move(ready)});
        },
        [job, format](AppError why) {
            LOG_ERROR("{}: {}", format == CM::ExportFormat::OpenApi ? "Error exporting OpenAPI" : "Error exporting collection",
                      why.to_string());
            CM::ExportReady ready;
            ready.job = job;
            ready.format = format;
            return collection_message(CM{std::move(ready)});
        });
}

// The document goes to the save dialog; a failed export did nothing more.
AppTask export_ready(AppState& state, CM::ExportReady& ready) {
    finish_job(state, ready.job);
    if (!ready.content) return AppTask::none();
    switch (ready.format) {
        case CM::ExportFormat::Postman:
            return pick_postman_export_file_task(std::move(ready.collection_name), std::move(*ready.content));
        case CM::ExportFormat::Har:
            return pick_har_export_file_task(std::move(ready.collection_name), std::move(*ready.content));
        case CM::ExportFormat::OpenApi:
            return pick_openapi_export_file_task(std::move(ready.collection_name), std::move(*ready.content));
    }
    return AppTask::none();
}

// ---- file dialog tasks --------------------------------------------------------------------------

template <class Loaded>
AppTask pick_import_file(FileFilter filter) {
    return AppTask::on_platform([filter = std::move(filter)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = filter;
        auto path = co_await platform.pick_open_file(std::move(options));
        Loaded loaded;
        if (path) {
            ImportFile file = read_import_file(*path);
            loaded.text = std::move(file.text);
            loaded.file_name = std::move(file.file_name);
            loaded.error = std::move(file.error);
        }
        Message m{Collection{CollectionMessage{std::move(loaded)}}};
        co_return m;
    });
}

template <class Exported>
AppTask pick_export_file(FileFilter filter, std::string default_name, std::string content) {
    return AppTask::on_platform([filter = std::move(filter), default_name = std::move(default_name),
                                 content = std::move(content)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        options.filter = filter;
        options.default_name = default_name;
        auto path = co_await platform.pick_save_file(std::move(options));
        if (path) {
            // Whether the file was written is not reported back.
            if (auto written = views::http_request_view::write_file_replacing(path->string(), content); !written)
                LOG_WARN("Export not written to {}: {}", path->string(), written.error().to_string());
        }
        Message m{Collection{CollectionMessage{Exported{}}}};
        co_return m;
    });
}

// ---- saving ------------------------------------------------------------------------------------------

models::AuthType stored_auth_type(const models::Auth& auth) {
    using K = models::Auth::Kind;
    switch (auth.kind()) {
        case K::None: return models::AuthType::None;
        case K::BearerToken: return models::AuthType::Bearer;
        case K::Basic: return models::AuthType::Basic;
        case K::ApiKey: return models::AuthType::ApiKey;
        case K::OAuth2: return models::AuthType::Oauth2;
        case K::Digest: return models::AuthType::Digest;
    }
    return models::AuthType::None;
}

// The URL text without its query ("?" up to any "#"); the fragment stays.
std::string url_without_query(std::string_view url) {
    const auto hash = url.find('#');
    const auto question = url.find('?');
    if (question == std::string_view::npos || (hash != std::string_view::npos && question > hash)) return std::string(url);
    std::string out(url.substr(0, question));
    if (hash != std::string_view::npos) out += url.substr(hash);
    return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0, n = 0;
    while (i < text.size() && n < count) {
        ++n;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

void save_failed(AppState& state, const AppError& error) {
    notify_error(state.notifications, fmt::format("Request could not be saved: {}", error.to_string()));
}

// ---- opening ------------------------------------------------------------------------------------------

// An editor of the rows, numbered 0, 1, 2 ... in order.
models::KeyValueEditor editor_from_rows(const std::vector<models::KeyValueRow>& rows, std::string add_label) {
    models::KeyValueEditor editor = models::new_kv_editor(std::move(add_label));
    editor.rows.clear();
    std::uint64_t id = 0;
    for (const auto& r : rows) editor.rows.push_back(models::KeyValueEditorRow{r.key, r.value, id++, r.secret});
    editor.next_id = id;
    return editor;
}

void open_graphql_request(AppState& state, const models::CollectionRequest& row, services::SavedRequestDraft restored) {
    auto& g = state.graphql_tab;
    g.endpoint = row.url;
    std::vector<models::KeyValueRow> headers;
    for (const auto& [name, value] : row.headers) headers.push_back(models::KeyValueRow{name, value, false});
    g.headers = editor_from_rows(headers, "Add Entry");
    if (row.body) {
        auto request = protocols::graphql::parse_graphql_request(*row.body);
        if (request) {
            g.query_editor.set_text(request->query);
            if (request->variables) g.variables_editor.set_text(request->variables->dump(2));
            // The saved name picks the operation of a query with several.
            if (request->operation_name) g.operation_name = *request->operation_name;
        } else {
            g.query_editor.set_text(*row.body);
        }
    }
    g.auth = std::move(restored.draft.auth);
    if (restored.gaps.auth)
        LOG_WARN("Failed to restore auth secrets for GraphQL request {}: {}", row.id, restored.gaps.auth->to_string());
    state.mode = WorkspaceMode::GraphQL;
}

// A new tab of the restored request, made the active one.
void open_request_tab(AppState& state, models::CollectionRequest row, services::SavedRequestDraft restored) {
    auto& draft = restored.draft;
    const auto& gaps = restored.gaps;
    RequestTab tab = default_request_tab();
    tab.url = std::move(draft.url);
    tab.method = std::move(draft.method);
    tab.saved_request_id = row.id;
    // The raw editor holds the stored text whatever the body mode.
    tab.body.set_text(row.body.value_or(""));
    switch (row.body_type) {
        case models::BodyType::Json: tab.raw_format = RawBodyFormat::Json; break;
        case models::BodyType::Xml: tab.raw_format = RawBodyFormat::Xml; break;
        case models::BodyType::Html: tab.raw_format = RawBodyFormat::Html; break;
        case models::BodyType::FormUrlencoded: tab.body_mode = BodyEditorMode::FormUrlEncoded; break;
        case models::BodyType::Multipart: tab.body_mode = BodyEditorMode::Multipart; break;
        default: tab.raw_format = RawBodyFormat::Text; break;
    }
    if (auto* form = std::get_if<models::DraftBody::FormUrlencoded>(&draft.body.value)) {
        tab.form.rows.clear();
        std::uint64_t id = 0;
        for (auto& [name, value] : form->pairs) {
            models::MultipartRow r;
            r.name = std::move(name);
            r.value = std::move(value);
            r.id = id++;
            tab.form.rows.push_back(std::move(r));
        }
        tab.form.next_id = id;
    }
    // A multipart body that is absent or does not read leaves the rows.
    if (auto* multipart = std::get_if<models::DraftBody::Multipart>(&draft.body.value); multipart && row.body)
        models::rebuild_multipart_rows(tab.multipart, multipart->fields);
    tab.headers = editor_from_rows(draft.headers, "Add Header");
    tab.params = editor_from_rows(draft.params, "Add Param");
    tab.auth = std::move(draft.auth);
    if (row.scripts && !gaps.scripts) handlers::http_request::load_scripts_into_tab(tab, std::move(restored.scripts));
    if (gaps.auth) LOG_WARN("Failed to restore auth secrets for request {}: {}", row.id, gaps.auth->to_string());
    if (!gaps.secret_rows.empty()) {
        std::string names;
        for (const auto& n : gaps.secret_rows) names += (names.empty() ? "" : ", ") + n;
        notify_warning(state.notifications,
                       AppError::validation(fmt::format("Enter values for secret fields: {}", names)).to_string());
    }
    tab.config = std::move(draft.config);
    state.tabs.push_back(std::move(tab));
    state.active_tab = state.tabs.size() - 1;
}

void saved_request_opened(AppState& state, CM::SavedRequestOpened& m) {
    finish_job(state, m.job);
    if (!m.opened) return;
    OpenedSavedRequest& opened = *m.opened;
    if (!opened.restored) {
        notify_error(state.notifications, opened.restored.error().to_string());
        return;
    }
    if (opened.row.body_type == models::BodyType::Graphql)
        return open_graphql_request(state, opened.row, std::move(*opened.restored));
    open_request_tab(state, std::move(opened.row), std::move(*opened.restored));
}

}  // namespace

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

namespace {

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

}  // namespace

// ---- save ------------------------------------------------------------------------------------------------

AppTask save_request_tab(AppState& state, bool save_as) {
    auto& t = tree(state);
    if (state.tabs.empty() || state.active_tab >= state.tabs.size()) return AppTask::none();
    // One save at a time: a second one (the shortcut, the menu) while the
    // first writes is refused, as the panel's disabled buttons show.
    if (collection_save_running(t)) return AppTask::none();
    RequestTab& tab = state.tabs[state.active_tab];
    // The reload of the list when the default collection is made.
    AppTask reload = AppTask::none();

    // 1. The linked row, unless Save As.
    std::optional<models::CollectionRequest> existing;
    if (!save_as && tab.saved_request_id) {
        auto row = persistence::get_collection_request(state.db, *tab.saved_request_id);
        if (!row) {
            notify_error(state.notifications, row.error().to_string());
            return AppTask::none();
        }
        if (!*row) {
            notify_warning_text(state.notifications,
                                "The original request was deleted. Select a destination and use Save As.");
            return AppTask::none();
        }
        existing = std::move(**row);
    }

    // 2-4. Where it goes.
    TreePlace target;
    if (existing) {
        target = TreePlace{existing->collection_id, existing->folder_id};
    } else {
        if (t.selection.is_none()) {
            notify_warning_text(state.notifications, "Select a collection or folder to save this request.");
            return AppTask::none();
        }
        auto resolved = selected_place(t);
        if (!resolved) {
            auto made = services::create_collection(state.db, "My Collection");
            if (!made) {
                LOG_ERROR("Failed to create default collection: {}", made.error().to_string());
                return AppTask::none();
            }
            reload = reload_collections(state);
            std::int32_t newest = 0;
            for (const auto& c : *made) newest = std::max(newest, c.id);
            resolved = TreePlace{newest, std::nullopt};
        }
        target = *resolved;
    }

    // 5. The request as edited, placeholders left as typed.
    auto assembled = models::assemble_http_request(handlers::http_request::request_draft_from_tab(tab), models::VariableContext{}, false);
    if (!assembled) {
        save_failed(state, assembled.error());
        return reload;
    }
    const models::HttpRequest& request = *assembled;

    // 7. No credentials in the URL.
    if (auto parsed = url::Url::parse(request.url); parsed && (!parsed->username().empty() || !parsed->password().empty())) {
        notify_warning_text(state.notifications, "Move credentials from the URL to the Auth tab before saving this request.");
        return reload;
    }

    persistence::NewCollectionRequest row;
    row.collection_id = target.collection_id;
    row.folder_id = target.folder_id;
    row.method = std::string(models::http_method_name(request.method));
    row.name = row.method + " " + first_chars(redact::redact_url(tab.url, false), 40);
    // 6. Auth without its secrets.
    row.auth_type = stored_auth_type(tab.auth);
    if (row.auth_type != models::AuthType::None) row.auth_data = services::serialize_auth_without_secrets(tab.auth);

    // 9. The body by the tab's body mode.
    switch (tab.body_mode) {
        case BodyEditorMode::Text:
            row.body = request.body;
            switch (tab.raw_format) {
                case RawBodyFormat::Json: row.body_type = models::BodyType::Json; break;
                case RawBodyFormat::Text: row.body_type = models::BodyType::Text; break;
                case RawBodyFormat::Html: row.body_type = models::BodyType::Html; break;
                case RawBodyFormat::Xml: row.body_type = models::BodyType::Xml; break;
            }
            break;
        case BodyEditorMode::Multipart:
            row.body_type = models::BodyType::Multipart;
            row.body = models::multipart_fields_to_json(request.multipart_fields);
            break;
        case BodyEditorMode::FormUrlEncoded:
            row.body_type = models::BodyType::FormUrlencoded;
            row.body = request.body;
            break;
    }

    // 11. Scripts.
    if (auto scripts = handlers::http_request::scripts_from_tab(tab))
        if (auto text = protocols::request_scripts_to_json(*scripts)) row.scripts = std::move(*text);

    // 12. Network settings under a new revision, the proxy password kept out.
    const std::string revision = services::new_keyring_revision();
    models::RequestConfig stored_config = tab.config;
    stored_config.keyring_revision = revision;
    if (stored_config.proxy && stored_config.proxy->auth) stored_config.proxy->auth->password.clear();
    row.config_json = redact::redact_json_text(json::to_text(stored_config));

    // 13. Secret query parameters become placeholders; the URL loses its query.
    services::SecretFieldList fields;
    std::set<std::string> secret_names;
    auto params = url::query_params_from_url(request.url);
    for (const auto& [name, value] : params) {
        bool secret = redact::is_sensitive_param_name(name);
        for (const auto& r : tab.params.rows)
            if (r.secret && r.key == name) secret = true;
        if (secret) secret_names.insert(name);
    }
    if (secret_names.empty()) {
        row.url = tab.url;
    } else {
        row.url = url_without_query(tab.url);
        for (auto& [name, value] : params)
            if (secret_names.contains(name)) value = services::make_secret_placeholder(value, fields);
    }
    row.params = std::move(params);

    // 14. Secret header rows become placeholders.
    models::HeaderList headers = request.headers;
    for (const auto& r : tab.headers.rows) {
        if (!r.secret || r.key.empty()) continue;
        for (auto& [name, value] : headers) {
            if (text::iequals_ascii(name, r.key) && value == r.value) {
                value = services::make_secret_placeholder(value, fields);
                break;
            }
        }
    }
    // 15. A credential header with a literal value is not stored at all.
    for (auto& [name, value] : headers) {
        if (redact::is_sensitive_header(name) && !redact::is_preserved_secret_value(value) && value != redact::kRedacted)
            continue;
        row.headers.emplace_back(std::move(name), std::move(value));
    }

    // 16-18 in the background: the row and its secrets together or
    // neither, then the entries of the old revision; the tab is linked to
    // the row when the answer comes (`request_saved`).
    services::SavedRequestWrite write{std::move(row), existing ? std::optional<std::int32_t>(existing->id) : std::nullopt,
                                      revision, tab.auth, tab.config, std::move(fields)};
    write.config.keyring_revision = revision;
    const std::uint64_t job =
        start_job(state, "Saving " + (existing ? existing->name : write.row.name) + "...", JobKind::Save);
    auto saved = [job, tab_key = tab.tab_key, collection = target.collection_id](AppResult<std::int32_t> written) {
        return collection_message(CM{CM::RequestSaved{job, tab_key, collection, std::move(written)}});
    };
    auto pending = std::make_shared<services::SavedRequestWrite>(std::move(write));
    std::shared_ptr<const models::CollectionRequest> replaced;
    if (existing) replaced = std::make_shared<const models::CollectionRequest>(std::move(*existing));
    std::vector<AppTask> tasks;
    tasks.push_back(std::move(reload));
    tasks.push_back(database_job(
        state,
        [secrets = state.secrets, pending, replaced, saved](const persistence::Database& db) {
            auto written = services::write_saved_request(db, *secrets, std::move(*pending));
            if (written && replaced) services::delete_saved_request_secrets(*secrets, *replaced);
            return saved(std::move(written));
        },
        [saved](AppError why) { return saved(unexpected(std::move(why))); }));
    return AppTask::batch(std::move(tasks));
}

namespace {

void request_saved(AppState& state, CM::RequestSaved& m) {
    finish_job(state, m.job);
    if (!m.written) return save_failed(state, m.written.error());
    // The tab Save was pressed in, wherever it is now (a closed one links
    // nothing).
    for (auto& tab : state.tabs)
        if (tab.tab_key == m.tab_key) tab.saved_request_id = *m.written;
    notify_success_text(state.notifications, "Request saved");
    reload_collection_contents(state, m.collection_id);
}

}  // namespace

// ---- open ------------------------------------------------------------------------------------------------

AppTask open_saved_request(AppState& state, std::int32_t request_id) {
    const auto* found = find_tree_request(tree(state), request_id);
    if (!found) return AppTask::none();
    const std::uint64_t job = start_job(state, "Opening " + found->name + "...", JobKind::Open);
    // The credential store may keep the window waiting: the secrets are
    // read in the background, the tab is made when they are in. The row is
    // shared, so that handing the job over does not copy its body again.
    auto row = std::make_shared<const models::CollectionRequest>(*found);
    return AppTask::blocking(
        [secrets = state.secrets, row, global = state.global_config.request_config, graphql_auth = state.graphql_tab.auth,
         job]() -> Message {
            return collection_message(
                CM{CM::SavedRequestOpened{job, restore_saved_request(*secrets, *row, global, graphql_auth)}});
        },
        [job, row](std::string why) {
            auto stopped = std::make_shared<OpenedSavedRequest>();
            stopped->row = *row;
            stopped->restored = unexpected(AppError::runtime(std::move(why)));
            return collection_message(CM{CM::SavedRequestOpened{job, std::move(stopped)}});
        });
}

// ---- file dialog tasks ----------------------------------------------------------------------------------

ImportFile read_import_file(const std::filesystem::path& path) {
    ImportFile out;
    out.file_name = path.filename().string();
    const std::string shown = out.file_name.empty() ? path.string() : out.file_name;
    auto text = read_regular_file(path, import_::kImportFileLimit);
    if (!text) {
        out.error = text.error().refusal == ReadRefusal::TooLarge
                        ? fmt::format("{} is {}", shown, read_failure_text(text.error(), import_::kImportFileLimit))
                        : fmt::format("{} cannot be read", shown);
        return out;
    }
    if (!text::is_valid_utf8(*text)) {
        out.error = fmt::format("{} is not UTF-8 text", shown);
        return out;
    }
    out.text = std::move(*text);
    return out;
}

AppTask pick_collection_import_file_task() {
    return pick_import_file<CM::CollectionFileLoaded>(FileFilter{"Corvane or Postman Collection", {"json"}});
}

AppTask pick_openapi_import_file_task() {
    return pick_import_file<CM::OpenApiFileLoaded>(FileFilter{"OpenAPI / Swagger", {"json", "yaml", "yml"}});
}

AppTask pick_har_import_file_task() {
    return pick_import_file<CM::HarFileLoaded>(FileFilter{"HTTP Archive (HAR)", {"har", "json"}});
}

AppTask pick_postman_export_file_task(std::string collection_name, std::string content) {
    return pick_export_file<CM::PostmanExported>(FileFilter{"Postman Collection", {"json"}},
                                                 fmt::format("{}.json", collection_name), std::move(content));
}

AppTask pick_har_export_file_task(std::string collection_name, std::string content) {
    return pick_export_file<CM::HarExported>(FileFilter{"HTTP Archive (HAR)", {"har"}},
                                             fmt::format("{}.har", collection_name), std::move(content));
}

AppTask pick_openapi_export_file_task(std::string collection_name, std::string content) {
    return pick_export_file<CM::OpenApiExported>(FileFilter{"OpenAPI Spec", {"json"}},
                                                 fmt::format("{}.json", collection_name), std::move(content));
}

}  // namespace corvane_client::ui::handlers::collection

namespace corvane_client::ui::handlers {

// ---- the handler ---------------------------------------------------------------------------------------------

AppTask handle_collection_message(AppState& state, CollectionMessage message) {
    using namespace collection;
    auto& t = tree(state);
    auto view = [&] { update_collections_view(t, message); };
    return std::visit(
        Overloaded{
            [&](CM::ToggleCollection& m) -> AppTask {
                const bool known = m.position < t.collections.size() && m.position < t.collection_expanded.size();
                const bool was_closed = known && !t.collection_expanded[m.position];
                view();
                if (was_closed) reload_collection_contents(state, t.collections[m.position].id);
                return AppTask::none();
            },
            [&](CM::ToggleFolder& m) -> AppTask {
                view();
                for (std::size_t i = 0; i < t.folders.size(); ++i) {
                    if (t.folders[i].id != m.folder_id) continue;
                    if (!folder_is_open(t, i)) reload_collection_contents(state, t.folders[i].collection_id);
                    break;
                }
                return AppTask::none();
            },
            [&](CM::CreateCollection&) -> AppTask {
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
                auto task = delete_collection(state, m.position);
                view();
                return task;
            },
            [&](CM::CreateFolder&) -> AppTask {
                create_folder(state);
                view();
                return AppTask::none();
            },
            [&](CM::SubmitRenameFolder&) -> AppTask {
                rename_folder(state);
                view();
                return AppTask::none();
            },
            [&](CM::DeleteFolder& m) -> AppTask {
                auto task = delete_folder(state, m.folder_id);
                view();
                return task;
            },
            [&](CM::SubmitRenameRequest&) -> AppTask {
                rename_request(state);
                view();
                return AppTask::none();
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
            [&](CM::MoveRequestUp& m) -> AppTask {
                move_request(state, m.request_id, true);
                return AppTask::none();
            },
            [&](CM::MoveRequestDown& m) -> AppTask {
                move_request(state, m.request_id, false);
                return AppTask::none();
            },
            [&](CM::MoveRequestToFolder& m) -> AppTask {
                move_request_to_folder(state, m.request_id, m.folder_id);
                return AppTask::none();
            },
            [&](CM::ImportCollectionFile&) -> AppTask {
                view();
                return pick_collection_import_file_task();
            },
            [&](CM::ImportOpenApi&) -> AppTask {
                view();
                return pick_openapi_import_file_task();
            },
            [&](CM::ImportHar&) -> AppTask {
                view();
                return pick_har_import_file_task();
            },
            [&](CM::CollectionFileLoaded& m) -> AppTask {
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
            [&](CM::RequestSaved& m) -> AppTask {
                request_saved(state, m);
                return AppTask::none();
            },
            [&](CM::RunCollection& m) -> AppTask { return run_collection(state, m.position); },
            [&](CM::SaveRequest&) -> AppTask { return save_request_tab(state, false); },
            [&](CM::SaveRequestAs&) -> AppTask { return save_request_tab(state, true); },
            [&](CM::SaveVariables& m) -> AppTask { return save_variables(state, m.position); },
            [&](CM::StartNewFolder& m) -> AppTask {
                // The collection opens for the new folder's name field:
                // its contents are loaded when it was closed.
                bool was_closed = false;
                for (std::size_t i = 0; i < t.collections.size(); ++i)
                    if (t.collections[i].id == m.collection_id) was_closed = !collection_is_open(t, i);
                view();
                if (was_closed) reload_collection_contents(state, m.collection_id);
                return AppTask::none();
            },
            // Editors opening and closing, typing: the view state only.
            [&](auto&) -> AppTask {
                view();
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers

// Opening a saved request into a request tab or the GraphQL view, once
// its secrets are restored in the background.
#include "ui/handlers/collection/collection_panel.hpp"

#include <fmt/format.h>

#include "common/log.hpp"
#include "protocols/graphql_records.hpp"
#include "services/saved_request.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/http_request/request_tab.hpp"

namespace corvane_client::ui::handlers::collection {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::collection";

namespace asio = boost::asio;

// An editor of the rows, numbered 0, 1, 2 ... in order.
models::KeyValueEditor editor_from_rows(const std::vector<models::KeyValueRow>& rows, std::string add_label) {
    models::KeyValueEditor editor = models::new_kv_editor(std::move(add_label));
    // Rows the new editor starts with are dropped, so the ids below cannot collide with theirs and
    // the list shows the saved rows alone.
    editor.rows.clear();
    std::uint64_t id = 0;
    for (const auto& r : rows) editor.rows.push_back(models::KeyValueEditorRow{r.key, r.value, id++, r.secret});
    // Three rows take ids 0, 1 and 2 and leave `next_id` at 3, the first id not in use; an empty
    // list leaves it at 0.
    editor.next_id = id;
    return editor;
}

// Fills the one GraphQL view in place, where an HTTP request gets a new tab. Endpoint, headers and
// body come straight from the row and only the auth from `restored`, because the job restores
// nothing else for a GraphQL row.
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
            // A body that does not parse as a GraphQL request is shown as it is stored, in the
            // query editor, so its text stays visible.
            g.query_editor.set_text(*row.body);
        }
    }
    g.auth = std::move(restored.draft.auth);
    g.missing_credentials = std::move(restored.gaps.missing_credentials);
    g.saved_request_name = row.name;
    if (restored.gaps.auth)
        LOG_WARN("Failed to restore auth secrets for GraphQL request {}: {}", row.id, restored.gaps.auth->to_string());
    state.mode = WorkspaceMode::GraphQL;
}

// A new tab of the restored request, made the active one.
void open_request_tab(AppState& state, models::CollectionRequest row, services::SavedRequestDraft restored) {
    // Both names refer into `restored`, whose parts are moved into the tab one by one below; a
    // part must not be read again after its move.
    auto& draft = restored.draft;
    const auto& gaps = restored.gaps;
    RequestTab tab = default_request_tab();
    tab.url = std::move(draft.url);
    tab.method = std::move(draft.method);
    tab.saved_request_id = row.id;
    // The raw editor holds the stored text whatever the body mode.
    tab.body.set_text(row.body.value_or(""));
    // Each case sets either the raw format or the body mode, and the other keeps the default tab's
    // value. GraphQL rows do not get here: `saved_request_opened` sends them to the GraphQL view.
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
        // As in `editor_from_rows`, the next free id: the pairs a=1 and b=2 take ids 0 and 1,
        // leaving 2.
        tab.form.next_id = id;
    }
    // A multipart body that is absent or does not read leaves the rows.
    if (auto* multipart = std::get_if<models::DraftBody::Multipart>(&draft.body.value); multipart && row.body)
        models::rebuild_multipart_rows(tab.multipart, multipart->fields);
    tab.headers = editor_from_rows(draft.headers, "Add Header");
    tab.params = editor_from_rows(draft.params, "Add Param");
    tab.auth = std::move(draft.auth);
    // Scripts are loaded only when the row has some and they were restored without a gap;
    // otherwise the tab keeps its default ones.
    if (row.scripts && !gaps.scripts) handlers::http_request::load_scripts_into_tab(tab, std::move(restored.scripts));
    if (gaps.auth) LOG_WARN("Failed to restore auth secrets for request {}: {}", row.id, gaps.auth->to_string());
    if (!gaps.secret_rows.empty()) {
        std::string names;
        // The separator goes before each name but the first: "token" and "key" give "token, key".
        for (const auto& n : gaps.secret_rows) names += (names.empty() ? "" : ", ") + n;
        notify_warning(state.notifications,
                       AppError::validation(fmt::format("Enter values for secret fields: {}", names)).to_string());
    }
    tab.config = std::move(draft.config);
    tab.missing_credentials = gaps.missing_credentials;
    tab.saved_request_name = row.name;
    tab.own_network_settings = restored.own_network_settings;
    state.tabs.push_back(std::move(tab));
    // An index, taken after the push: with two tabs open before, the new one is 2.
    state.active_tab = state.tabs.size() - 1;
}

}  // namespace

// Starts the job that ends in `saved_request_opened`. An id the tree does not know starts nothing.
AppTask open_saved_request(AppState& state, std::int32_t request_id) {
    // This pointer leads into the tree, which may change while the job runs, so it is used only
    // here for the label; the job gets the id.
    const auto* found = find_tree_request(tree(state), request_id);
    if (!found) return AppTask::none();
    const std::uint64_t job = start_job(state, "Opening " + found->name + "...", JobKind::Open);
    // The tree holds no bodies: the whole row is read, and its secrets
    // restored (the credential store may keep the window waiting), in the
    // background; the tab is made when they are in.
    auto stopped = [job](AppError why) {
        // An error travels inside a non-null result; a null pointer is kept for the row that no
        // longer exists.
        auto none = std::make_shared<OpenedSavedRequest>();
        none->restored = unexpected(std::move(why));
        return collection_message(CM{CM::SavedRequestOpened{job, std::move(none)}});
    };
    // The job works on copies of the settings and the auth taken now, so it does not read `state`
    // off the main thread. `stopped` serves twice: for a failed read inside the job, and for a job
    // that itself fails.
    return database_job(
        state,
        [secrets = state.secrets, request_id, global = state.global_config.request_config,
         graphql_auth = state.graphql_tab.auth, job, stopped](const persistence::Database& db) -> Message {
            // Two layers: the result says whether the read worked, the optional inside it whether
            // the row exists. Hence the two checks and the double dereference below.
            auto row = persistence::get_collection_request(db, request_id);
            if (!row) return stopped(std::move(row).error());
            // Deleted since the tree showed it: nothing to open.
            if (!*row) return collection_message(CM{CM::SavedRequestOpened{job, nullptr}});
            return collection_message(
                CM{CM::SavedRequestOpened{job, restore_saved_request(*secrets, std::move(**row), global, graphql_auth)}});
        },
        stopped);
}

void saved_request_opened(AppState& state, CM::SavedRequestOpened& m) {
    // Comes before the early returns, so the panel's entry goes away whether the request opens,
    // fails or turns out deleted.
    finish_job(state, m.job);
    if (!m.opened) return;
    OpenedSavedRequest& opened = *m.opened;
    if (!opened.restored) {
        notify_error(state.notifications, opened.restored.error().to_string());
        return;
    }
    // The row and the draft are moved out of the shared result here, so a message can be applied
    // only once.
    if (opened.row.body_type == models::BodyType::Graphql)
        return open_graphql_request(state, opened.row, std::move(*opened.restored));
    open_request_tab(state, std::move(opened.row), std::move(*opened.restored));
}

}  // namespace corvane_client::ui::handlers::collection

// Save and Save As of a request tab into a collection.
#include "ui/handlers/collection/collection_panel.hpp"

#include <set>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "models/assembly.hpp"
#include "protocols/scripts_records.hpp"
#include "services/collection_ops.hpp"
#include "services/request_save.hpp"
#include "ui/handlers/database_job.hpp"
#include "ui/handlers/http_request/request_tab.hpp"

namespace corvane_client::ui::handlers::collection {

namespace {

constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::collection";

namespace asio = boost::asio;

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

void save_failed(AppState& state, const AppError& error) {
    notify_error(state.notifications, fmt::format("Request could not be saved: {}", error.to_string()));
}

// Why a save into that collection is refused: it is gone (or being
// deleted), named as the tree showed it.
AppError collection_gone(std::int32_t id, const std::string& name) {
    if (name.empty()) return AppError::validation(fmt::format("Collection {} not found", id));
    return AppError::validation(fmt::format("Collection '{}' not found", name));
}

// The name the tree knows the collection by (one being deleted
// included), empty when it knows none.
std::string collection_name(const CollectionTreeState& t, std::int32_t id) {
    if (auto it = t.deleting_collections.find(id); it != t.deleting_collections.end()) return it->second.name;
    for (const auto& c : t.collections)
        if (c.id == id) return c.name;
    return {};
}

constexpr std::string_view kLinkedRowDeleted = "The original request was deleted. Select a destination and use Save As.";

}  // namespace

AppTask save_request_tab(AppState& state, bool save_as) {
    auto& t = tree(state);
    if (state.tabs.empty() || state.active_tab >= state.tabs.size()) return AppTask::none();
    // One save at a time: a second one (the shortcut, the menu) while the
    // first writes is refused, as the panel's disabled buttons show.
    if (collection_save_running(t)) return AppTask::none();
    RequestTab& tab = state.tabs[state.active_tab];
    // The reload of the list when the default collection is made.
    AppTask reload = AppTask::none();

    // 1. The linked row, unless Save As. The row itself (its body
    // included) is read by the job; a row this window saw go is refused
    // at once.
    std::optional<std::int32_t> existing;
    if (!save_as && tab.saved_request_id) {
        if (const auto* deleting = deleting_collection_of_request(t, *tab.saved_request_id)) {
            save_failed(state, collection_gone(0, deleting->name));
            return AppTask::none();
        }
        if (t.gone_requests.contains(*tab.saved_request_id)) {
            notify_warning_text(state.notifications, std::string(kLinkedRowDeleted));
            return AppTask::none();
        }
        existing = tab.saved_request_id;
    }

    // 2-4. Where it goes: the linked row's own place, which the job finds.
    TreePlace target;
    if (existing) {
        if (const auto* shown = find_tree_request(t, *existing)) target = TreePlace{shown->collection_id, shown->folder_id};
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
    // No save into a collection whose delete runs.
    if (t.deleting_collections.contains(target.collection_id)) {
        save_failed(state, collection_gone(target.collection_id, collection_name(t, target.collection_id)));
        return reload;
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
    row.name = row.method + " " + std::string(text::first_code_points(redact::redact_url(tab.url, false), 40));
    // 6. Auth without its secrets.
    row.auth_type = stored_auth_type(tab.auth);
    if (row.auth_type != models::AuthType::None) row.auth_data = services::serialize_saved_auth(tab.auth);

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

    // 12. Network settings under a new revision, the proxy password kept out
    // (the marker in its place when it is stored).
    const std::string revision = services::new_keyring_revision();
    models::RequestConfig stored_config = tab.config;
    stored_config.keyring_revision = revision;
    if (stored_config.proxy && stored_config.proxy->auth && !stored_config.proxy->auth->password.empty())
        stored_config.proxy->auth->password = std::string(redact::kRedacted);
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

    // 16-18 in the background: the linked row read whole, then the row and
    // its secrets together or neither, then the entries of the old
    // revision; the tab is linked to the row when the answer comes
    // (`request_saved`).
    services::SavedRequestWrite write{std::move(row), existing, revision, tab.auth, tab.config, std::move(fields)};
    write.config.keyring_revision = revision;
    const auto* shown = existing ? find_tree_request(t, *existing) : nullptr;
    const std::uint64_t job = start_job(state, "Saving " + (shown ? shown->name : write.row.name) + "...", JobKind::Save);
    CM::RequestSaved base;
    base.job = job;
    base.tab_key = tab.tab_key;
    base.collection_id = target.collection_id;
    base.linked_request = existing;
    auto saved = [base](AppResult<std::int32_t> written, std::int32_t collection, bool gone = false,
                        bool read_failed = false) {
        CM::RequestSaved m = base;
        m.written = std::move(written);
        m.collection_id = collection;
        m.linked_row_gone = gone;
        m.read_failed = read_failed;
        return collection_message(CM{std::move(m)});
    };
    // The collections being deleted, by id, with their names.
    std::vector<std::pair<std::int32_t, std::string>> deleting;
    for (const auto& [id, d] : t.deleting_collections) deleting.emplace_back(id, d.name);
    auto pending = std::make_shared<services::SavedRequestWrite>(std::move(write));
    std::vector<AppTask> tasks;
    tasks.push_back(std::move(reload));
    tasks.push_back(database_job(
        state,
        [secrets = state.secrets, pending, saved, deleting, target,
         target_name = collection_name(t, target.collection_id)](const persistence::Database& db) {
            std::int32_t collection = target.collection_id;
            std::string name = target_name;
            std::optional<models::CollectionRequest> replaced;
            if (pending->existing_id) {
                auto linked = persistence::get_collection_request(db, *pending->existing_id);
                if (!linked) return saved(unexpected(std::move(linked).error()), collection, false, true);
                if (!*linked) return saved(std::int32_t{0}, collection, true);
                replaced = std::move(**linked);
                if (replaced->collection_id != collection) name.clear();
                collection = replaced->collection_id;
            }
            for (const auto& [id, deleted_name] : deleting)
                if (id == collection) return saved(unexpected(collection_gone(id, deleted_name)), collection);
            auto written = services::write_saved_request(db, *secrets, std::move(*pending));
            // A collection deleted meanwhile fails the write on its key:
            // said as such.
            if (!written)
                if (auto still = persistence::get_collection(db, collection); still && !*still)
                    written = unexpected(collection_gone(collection, name));
            if (written && replaced) services::delete_saved_request_secrets(*secrets, *replaced);
            return saved(std::move(written), collection);
        },
        [saved, collection = target.collection_id](AppError why) { return saved(unexpected(std::move(why)), collection); }));
    return AppTask::batch(std::move(tasks));
}

AppTask request_saved(AppState& state, CM::RequestSaved& m) {
    finish_job(state, m.job);
    if (m.linked_row_gone) {
        if (m.linked_request) tree(state).gone_requests.insert(*m.linked_request);
        notify_warning_text(state.notifications, std::string(kLinkedRowDeleted));
        return AppTask::none();
    }
    if (!m.written) {
        // The linked row could not be read: its error alone.
        if (m.read_failed)
            notify_error(state.notifications, m.written.error().to_string());
        else
            save_failed(state, m.written.error());
        return AppTask::none();
    }
    // The tab Save was pressed in, wherever it is now (a closed one links
    // nothing).
    for (auto& tab : state.tabs)
        if (tab.tab_key == m.tab_key) tab.saved_request_id = *m.written;
    notify_success_text(state.notifications, "Request saved");
    return reload_collection_contents(state, m.collection_id);
}

}  // namespace corvane_client::ui::handlers::collection

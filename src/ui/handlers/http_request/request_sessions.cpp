// Saved sessions of a request tab: the shared cookie jar, the tab's header
// rows and its auth under a name. Secret header values and the auth's
// secrets go to the credential store under "sess_{id}"; the row keeps
// placeholders and the auth without secrets.
#include "ui/handlers/http_request/request_sessions.hpp"

#include <chrono>

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/log.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "persistence/database_sessions.hpp"
#include "services/saved_request.hpp"
#include "services/secret_store.hpp"
#include "ui/app/cookies.hpp"
#include "ui/app/notifications.hpp"
#include "ui/handlers/database_job.hpp"

namespace corvane_client::ui::handlers::http_request {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::http_request";

namespace {

// A header row value that starts with this prefix stands for a secret held in the credential
// store, and the rest of the value is the field name it is looked up by. It has to match what
// `make_secret_placeholder` writes on save, or a loaded row would show the placeholder as its
// value.
constexpr std::string_view kPlaceholderPrefix = "__corvane_secret_field_";

// The field name behind a placeholder, as a view into `value`: it is good only while that string
// is unchanged.
std::optional<std::string_view> placeholder_id(std::string_view value) {
    // The `<=` turns down the bare prefix as well, since it names no field; such a value is kept
    // as ordinary text.
    if (value.size() <= kPlaceholderPrefix.size() || value.substr(0, kPlaceholderPrefix.size()) != kPlaceholderPrefix)
        return std::nullopt;
    return value.substr(kPlaceholderPrefix.size());
}

// A session can be saved without a usable jar: a missing or poisoned one gives an empty JSON
// object instead of failing the save.
std::string cookies_json_of(const cookie::SharedJar& jar) {
    if (!jar || jar->is_poisoned()) return "{}";
    return cookie::cookies_to_json(jar->lock());
}

}  // namespace

std::string session_id_prefix(std::string_view name) {
    // With "abcdefgé" (9 bytes, the last character taking bytes 7 and 8) the cut starts at 8,
    // falls on a continuation byte, and moves back to 7, giving "abcdefg". A name of 8 bytes or
    // fewer is kept whole, because the loop does not run when `end` equals the size.
    std::size_t end = std::min<std::size_t>(name.size(), 8);
    // Back up to the start of a character when the cut falls inside one.
    while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

namespace {

// The tab a session job was started from, wherever it stands now.
RequestTab* tab_with_key(AppState& state, std::uint64_t tab_key) {
    for (auto& tab : state.tabs)
        if (tab.tab_key == tab_key) return &tab;
    // The tab was closed while its job ran; both end handlers check for this.
    return nullptr;
}

// The header rows of a saved session, each placeholder replaced by its
// secret (blank when it cannot be read; "__redacted__" when the store has
// no entry for it, which `lost` notes); none when the JSON is not a list.
std::optional<std::vector<models::KeyValueEditorRow>> restored_header_rows(
    services::SecretStore* secrets, const std::string& key, std::string_view headers_json,
    std::vector<services::MissingCredential>& lost) {
    // None here makes `session_loaded` keep the tab's present header rows, whereas an empty list
    // gives an empty vector that clears them.
    auto parsed = json::parse_document(headers_json);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<models::KeyValueEditorRow> rows;
    for (const auto& item : parsed->items()) {
        models::KeyValueEditorRow row;
        // Ids are the positions 0, 1, 2 and so on, which lets `session_loaded` use the row count
        // as the next free id.
        row.id = rows.size();
        // An item that is not an object still adds a row, with its default fields, and a member of
        // the wrong type is passed over in the same way.
        if (item.is_object()) {
            if (const auto k = item.find("key"); k && k->is_string()) row.key = k->str();
            if (const auto v = item.find("value"); v && v->is_string()) row.value = v->str();
            if (const auto s = item.find("secret"); s && s->kind() == json::Kind::Bool) row.secret = s->boolean();
        }
        if (auto field = placeholder_id(row.value)) {
            std::optional<std::string> secret;
            bool absent = false;
            if (secrets) {
                // The read has three outcomes: a value, which fills the row; success without a
                // value, which marks the secret as absent; and an error, which is logged and
                // leaves the row blank without adding it to `lost`. Having no store at all also
                // ends in a blank row.
                auto read = services::get_secret(*secrets, services::SecretCategory::RequestField, key, *field);
                if (read) {
                    secret = std::move(*read);
                    absent = !secret;
                } else {
                    LOG_WARN("Failed to read session header secret: {}", read.error().to_string());
                }
            }
            // `field` is a view into `row.value`, so it must not be used after this assignment.
            row.value = absent ? std::string(redact::kRedacted) : secret.value_or("");
            if (absent) lost.push_back(services::missing_row_credential(services::MissingCredential::Place::Header, row.key));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// Takes a snapshot of the jar, the header rows and the auth on the calling thread, so the job
// works on its own data and never touches the tab. The job writes the database row first and the
// secrets after it, then reports through `session_saved`.
AppTask save_session(AppState& state, std::size_t index, std::string_view name) {
    RequestTab& tab = state.tabs[index];
    const std::string trimmed(text::trim(name));
    // Saving and loading share `session_job`, so a tab runs one of them at a time.
    if (trimmed.empty() || tab.session_job) return AppTask::none();
    const auto now = std::chrono::system_clock::now();
    const std::string timestamp = timestamp::format_sql_utc(now);

    services::SecretFieldList pending;
    // Work on a copy: the tab's own rows keep their real values while the copy gets the
    // placeholders.
    std::vector<models::KeyValueEditorRow> rows = tab.headers.rows;
    // Each secret value moves to `pending` under the field name its placeholder carries. An empty
    // secret stays empty, as there is nothing to store for it.
    for (auto& row : rows)
        if (row.secret && !row.value.empty()) row.value = services::make_secret_placeholder(row.value, pending);

    auto session = std::make_shared<persistence::Session>();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Milliseconds since the epoch, a dash and the start of the name: "Checkout flow" saved at
    // 1700000000000 gets the id "1700000000000-Checkout". The credential store key is derived from
    // this id, so it must stay the same for the life of the session.
    session->id = fmt::format("{}-{}", ms, session_id_prefix(trimmed));
    session->name = trimmed;
    session->cookies_json = cookies_json_of(state.cookie_jar);
    session->headers_json = header_rows_to_json(rows);
    session->auth_json = services::serialize_saved_auth(tab.auth);
    session->created_at = timestamp;
    session->updated_at = timestamp;

    // Set before the job starts and cleared by `session_saved`. The failure callback below sends
    // the same message, so a failed job frees the tab too.
    tab.session_job = "Saving session...";
    const std::uint64_t tab_key = tab.tab_key;
    // The end message goes by the first tab's road; its handler finds the
    // tab by key (tabs before this one may close meanwhile).
    auto saved = [tab_key](std::shared_ptr<const persistence::Session> s, std::optional<std::string> error) {
        return Message{Tab{0, TabMessage{TabMessage::SessionSaved{tab_key, std::move(s), std::move(error)}}}};
    };
    return database_job(
        state,
        [session = std::shared_ptr<const persistence::Session>(session), pending = std::move(pending),
         auth = tab.auth, secrets = state.secrets, saved](const persistence::Database& db) {
            // The row goes in before the secrets, so a failed write returns without leaving
            // credentials that belong to no session.
            if (auto upserted = persistence::upsert_session(db, *session); !upserted)
                return saved(nullptr, upserted.error().to_string());
            const std::string key = services::session_secret_key(session->id);
            if (secrets) {
                // From here on failures are only logged: the row exists, and the session is still
                // reported as saved.
                if (auto stored = services::store_auth_secrets(*secrets, key, auth); !stored)
                    LOG_WARN("Failed to store session auth secrets: {}", stored.error().to_string());
                for (const auto& [field, value] : pending)
                    if (auto set = services::set_secret(*secrets, services::SecretCategory::RequestField, key, field, value);
                        !set)
                        LOG_WARN("Failed to store session header secret: {}", set.error().to_string());
            } else if (!pending.empty() || !services::auth_secret_values(auth).empty()) {
                // Logged only when the session has a secret that could not be kept; one without
                // secrets needs no store.
                LOG_WARN("Failed to store session auth secrets: {}", "no credential store");
            }
            return saved(session, std::nullopt);
        },
        [saved](AppError why) { return saved(nullptr, why.to_string()); });
}

// The notification is shown even when the tab has been closed; only the changes to the tab depend
// on finding it.
void session_saved(AppState& state, const TabMessage::SessionSaved& m) {
    RequestTab* tab = tab_with_key(state, m.tab_key);
    // Done before the result is looked at, so the tab can start another job after a failure as
    // well.
    if (tab) tab->session_job.reset();
    // A null session is how the job reports failure, with the reason in `error`.
    if (!m.session) {
        notify_error(state.notifications, fmt::format("Failed to save session: {}", m.error.value_or("")));
        return;
    }
    if (tab) {
        tab->sessions.insert(tab->sessions.begin(), *m.session);
        tab->new_session_name.clear();
    }
    notify_success(state.notifications, fmt::format("Session saved: {}", m.session->name));
}

AppTask load_session(AppState& state, std::size_t index, std::string_view id) {
    RequestTab& tab = state.tabs[index];
    if (tab.session_job) return AppTask::none();
    // Looked up before `session_job` is set: an unknown id returns without leaving the tab marked
    // as busy.
    auto found = std::find_if(tab.sessions.begin(), tab.sessions.end(), [&](const auto& s) { return s.id == id; });
    if (found == tab.sessions.end()) return AppTask::none();
    // The job holds its own copy, because the list entry may be deleted or renamed while the job
    // runs.
    auto session = std::make_shared<const persistence::Session>(*found);
    tab.session_job = "Loading session...";
    const std::uint64_t tab_key = tab.tab_key;
    auto loaded = [tab_key, session](std::optional<std::vector<models::KeyValueEditorRow>> headers,
                                     std::optional<models::Auth> auth, std::vector<services::MissingCredential> lost) {
        return Message{Tab{0, TabMessage{TabMessage::SessionLoaded{tab_key, session, std::move(headers), std::move(auth),
                                                                    std::move(lost)}}}};
    };
    return AppTask::blocking(
        [secrets = state.secrets, session, loaded]() {
            const std::string key = services::session_secret_key(session->id);
            // Collects the missing credentials of both the headers and the auth; the tab receives
            // them as one list.
            std::vector<services::MissingCredential> lost;
            auto headers = restored_header_rows(secrets.get(), key, session->headers_json, lost);
            std::optional<models::Auth> auth;
            // A session without auth, or with auth that does not parse, leaves `auth` empty, and
            // the tab then keeps the auth it has.
            if (session->auth_json) {
                if (auto parsed = models::parse_auth_json(*session->auth_json)) {
                    if (secrets) {
                        auto restored = services::restore_saved_auth(*secrets, key, *parsed);
                        if (!restored) LOG_WARN("Failed to restore session auth secrets: {}", restored.error().to_string());
                        else if (*restored) lost.push_back(std::move(**restored));
                    } else {
                        (void)services::clear_stored_password_mark(*parsed);
                    }
                    // The parsed auth is passed on even when its secrets could not be restored, so
                    // its other settings are still loaded.
                    auth = std::move(*parsed);
                }
            }
            return loaded(std::move(headers), std::move(auth), std::move(lost));
        },
        // A job that failed loads what needs no secret: the cookies.
        [loaded](std::string) { return loaded(std::nullopt, std::nullopt, {}); });
}

// Each part is applied on its own: cookies that do not import, or headers or auth that are absent,
// leave that part of the current state alone while the others are replaced.
void session_loaded(AppState& state, TabMessage::SessionLoaded m) {
    RequestTab* tab = tab_with_key(state, m.tab_key);
    if (!tab || !m.session) return;
    tab->session_job.reset();
    if (auto cookies = cookie::import_cookies_json(m.session->cookies_json)) {
        bool replaced = false;
        {
            // The guard lives only for the swap, so the lock is released before the jar is saved
            // and the cookie views are refreshed; `replaced` carries the outcome out of the block.
            auto guard = state.cookie_jar->lock();
            if (guard.poisoned()) {
                LOG_ERROR("Failed to acquire cookie_jar lock for session load");
            } else {
                *guard = std::move(*cookies);
                replaced = true;
            }
        }
        if (replaced) {
            save_jar(state, "Failed to persist loaded cookies");
            sync_request_tab_cookies(state);
            refresh_manager_from_jar(state);
        }
    }
    // The rows and the auth the session replaces take their lost
    // credentials with them.
    using Place = services::MissingCredential::Place;
    // A part the session did not supply keeps its entries, because the rows or auth they describe
    // stay in the tab.
    std::erase_if(tab->missing_credentials, [&](const auto& lost) {
        return (lost.place == Place::Header && m.headers) || (lost.place == Place::Auth && m.auth);
    });
    if (m.headers) {
        tab->headers.rows = std::move(*m.headers);
        // The restored ids run from 0 to the count minus one, so the count is the first free id;
        // three rows give a next id of 3. It is read from the tab's rows because the message's
        // list has been moved from.
        tab->headers.next_id = tab->headers.rows.size();
    }
    if (m.auth) tab->auth = std::move(*m.auth);
    tab->current_session = m.session->id;
    tab->session_missing_credentials = std::move(m.missing_credentials);
    tab->session_name = m.session->name;
}

void delete_listed_session(AppState& state, std::size_t index, std::string_view id) {
    if (auto deleted = persistence::delete_session(state.db, id); !deleted)
        LOG_ERROR("Failed to delete session: {}", deleted.error().to_string());
    RequestTab& tab = state.tabs[index];
    std::erase_if(tab.sessions, [&](const auto& s) { return s.id == id; });
    tab.pending_session_delete.reset();
    // A deleted session must not stay marked as the tab's current one.
    if (tab.current_session == id) tab.current_session.reset();
}

void commit_session_rename(AppState& state, std::size_t index) {
    RequestTab& tab = state.tabs[index];
    const std::string trimmed(text::trim(tab.rename_session_text));
    // Without a session being renamed, or with blank text, nothing is written, but the rename
    // state below is cleared all the same.
    if (tab.renaming_session && !trimmed.empty()) {
        if (auto renamed = persistence::rename_session(state.db, *tab.renaming_session, trimmed); !renamed)
            LOG_ERROR("Failed to rename session: {}", renamed.error().to_string());
        // The listed name changes even when the database write failed, which is only logged.
        for (auto& s : tab.sessions)
            if (s.id == *tab.renaming_session) s.name = trimmed;
    }
    tab.renaming_session.reset();
    tab.rename_session_text.clear();
}

}  // namespace corvane_client::ui::handlers::http_request

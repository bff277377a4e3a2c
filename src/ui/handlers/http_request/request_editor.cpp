// The request editor's own changes: `update_request_view` applies every
// message that edits only the one tab it is given (the request fields, the
// response area, the side panel, the scripts, the network settings and the
// session list) and returns no task.
#include <limits>
#include <set>

#include "common/overloaded.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "protocols/scripts_records.hpp"
#include "services/request_execution.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/http_request/request_tab.hpp"
#include "ui/views/http_request_view/response_preview.hpp"

namespace corvane_client::ui::handlers {

using T = TabMessage;

namespace {

// An unsigned decimal number, optionally with a leading "+".
template <class N>
std::optional<N> parse_number(std::string_view text) {
    // The limit is the largest value of the target type, so the cast below cannot cut anything
    // off: "4294967296" yields nothing for a 32-bit number.
    auto value = text::parse_unsigned_text(text, std::numeric_limits<N>::max());
    if (!value) return std::nullopt;
    return static_cast<N>(*value);
}

// Replaces the query with the table's rows and keeps the rest: "/p?a=1#top" with the single row
// b=2 becomes "/p?b=2#top". A row without a key stays in the table but does not reach the URL.
void rebuild_url_from_params(RequestTab& tab) {
    std::string_view url = tab.url;
    std::optional<std::string> fragment;
    // The fragment is split off before the "?" is looked for, since a fragment may contain a "?"
    // of its own.
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        fragment = std::string(url.substr(hash + 1));
        url = url.substr(0, hash);
    }
    std::string out(url.substr(0, url.find('?')));
    for (const auto& row : tab.params.rows)
        if (!row.key.empty()) services::append_query_param(out, row.key, row.value);
    if (fragment) out += "#" + *fragment;
    // Assigned last, because `url` is a view into the old `tab.url`.
    tab.url = std::move(out);
}

// Rebuilds the parameter table from the typed URL and leaves the text exactly as typed. The secret
// marks are collected first because a URL cannot carry them; they are found again by key, so every
// row sharing a marked key becomes secret.
void url_changed(RequestTab& tab, std::string text) {
    std::set<std::string> secret_keys;
    for (const auto& row : tab.params.rows)
        if (row.secret) secret_keys.insert(row.key);
    tab.url = std::move(text);
    models::rebuild_kv_rows(tab.params, services::query_params_from_url(tab.url));
    // Names known to be sensitive are marked as well, so a parameter typed straight into the URL
    // is covered without the user marking it.
    for (auto& row : tab.params.rows)
        if (secret_keys.contains(row.key) || redact::is_sensitive_param_name(row.key)) row.secret = true;
}

// An id that matches no row does nothing, so a message arriving after its row was removed is
// harmless to the others.
template <class Rows, class F>
void with_row(Rows& list, std::uint64_t id, F f) {
    for (auto& row : list.rows)
        if (row.id == id) f(row);
}

// Optional settings use "no value" for unset, so clearing a text field must unset the setting
// instead of storing an empty path or URL.
std::optional<std::string> unless_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Creates whatever is missing on the way to the credentials, so username and password can be typed
// in either order. A new proxy object takes over the URL already in `proxy_url`, or an empty one
// when none is set.
models::ProxyAuth& proxy_auth(models::RequestConfig& config) {
    if (!config.proxy) config.proxy = models::ProxyConfig{config.proxy_url.value_or(""), std::nullopt};
    if (!config.proxy->auth) config.proxy->auth = models::ProxyAuth{};
    return *config.proxy->auth;
}

}  // namespace

// Branches may move from the message, which is owned here. A `return` inside a branch leaves just
// that branch. Messages without a branch of their own reach the empty one at the end and change
// nothing.
void update_request_view(RequestTab& tab, TabMessage message) {
    std::visit(
        Overloaded{
            [&](T::UrlChanged& m) { url_changed(tab, std::move(m.text)); },
            [&](T::MethodSelected& m) { tab.method = std::move(m.method); },
            [&](T::EditorTabSelected& m) { tab.editor_tab = m.tab; },
            [&](T::ResponseTabSelected& m) { tab.response_tab = m.tab; },
            [&](T::AuthTypeSelected& m) {
                using A = models::Auth;
                // Choosing a type installs a fresh value, so what was typed for the previous type
                // is gone, even when the same type is chosen again.
                switch (m.kind) {
                    case AuthKind::None: tab.auth = A::None{}; break;
                    case AuthKind::Bearer: tab.auth = A::BearerToken{}; break;
                    case AuthKind::Basic: tab.auth = A::Basic{}; break;
                    case AuthKind::ApiKey: tab.auth = A::ApiKey{}; break;
                    case AuthKind::Digest: tab.auth = A::Digest{}; break;
                    case AuthKind::OAuth2: tab.auth = A::OAuth2{new_oauth2_config()}; break;
                }
            },
            [&](T::AuthEdited& m) { apply_auth_edit(tab.auth, std::move(m.edit)); },
            [&](T::ToggleAuthSecretVisible&) { tab.show_auth_secret = !tab.show_auth_secret; },
            [&](T::ToggleApiKeyVisible&) { tab.show_api_key = !tab.show_api_key; },
            [&](T::HeadersEdited& m) { models::update_kv_editor(tab.headers, std::move(m.message)); },
            [&](T::ParamsEdited& m) {
                // The table is edited first and the URL is then written from it, the reverse of
                // UrlChanged. In the other order the URL would lag one edit behind.
                models::update_kv_editor(tab.params, std::move(m.message));
                rebuild_url_from_params(tab);
            },
            [&](T::BodyEditorAction& m) { tab.body.perform(m.action); },
            [&](T::BodyModeSelected& m) { tab.body_mode = m.mode; },
            [&](T::RawContentTypeSelected& m) { tab.raw_format = m.format; },
            [&](T::FormKeyChanged& m) { with_row(tab.form, m.id, [&](auto& r) { r.name = m.text; }); },
            [&](T::FormValueChanged& m) { with_row(tab.form, m.id, [&](auto& r) { r.value = m.text; }); },
            [&](T::AddFormField&) { tab.form.rows.push_back({{}, {}, std::nullopt, tab.form.next_id++, false}); },
            [&](T::RemoveFormField& m) { std::erase_if(tab.form.rows, [&](const auto& r) { return r.id == m.id; }); },
            [&](T::MultipartNameChanged& m) { with_row(tab.multipart, m.id, [&](auto& r) { r.name = m.text; }); },
            [&](T::MultipartValueChanged& m) { with_row(tab.multipart, m.id, [&](auto& r) { r.value = m.text; }); },
            [&](T::MultipartFileToggled& m) {
                with_row(tab.multipart, m.id, [&](auto& r) {
                    r.is_file = m.is_file;
                    // The name belonged to the file chosen before.
                    r.filename.reset();
                    // `value` holds the path in a file row, so it is cleared when the row turns
                    // back into text; otherwise the path would remain as the field's text.
                    if (!m.is_file) r.value.clear();
                });
            },
            [&](T::AddMultipartField&) {
                // The counter only moves forward, even when rows are removed: after row 2 is
                // deleted the next row gets 3, so a late message for the old row cannot hit the
                // new one.
                tab.multipart.rows.push_back({{}, {}, std::nullopt, tab.multipart.next_id++, false});
            },
            [&](T::RemoveMultipartField& m) {
                std::erase_if(tab.multipart.rows, [&](const auto& r) { return r.id == m.id; });
            },
            [&](T::ResponseStream& m) {
                // Tracks progress only: the start supplies the status and content type, and a
                // chunk just adds its size, so chunks of 4096 and 1000 bytes add 5096. The chunk's
                // bytes are not kept here.
                std::visit(Overloaded{
                               [&](http_client::StreamStarted& s) {
                                   tab.stream_status = s.status;
                                   if (auto ct = handlers::http_request::find_content_type_header(std::move(s.headers)))
                                       tab.response_content_type = std::move(ct->second);
                               },
                               [&](http_client::StreamChunk& c) { tab.received_bytes += c.bytes.size(); },
                               [&](http_client::StreamFinished&) {},
                           },
                           m.event.value);
            },
            [&](T::PreviewChunkReady& m) {
                // A chunk prepared for an earlier preview carries an old generation and is
                // dropped. Without pending text there is nothing to append, for instance when the
                // message comes twice.
                if (m.tab_key != tab.tab_id || m.generation != tab.preview_generation || !tab.pending_preview) return;
                std::string text = std::move(*tab.pending_preview);
                // Moving the string out leaves the optional engaged, so it must be reset, or the
                // next message would take it for new text.
                tab.pending_preview.reset();
                views::http_request_view::append_preview_text(tab.response_viewer, text);
                // The text has grown, so the matches found so far may be incomplete.
                if (tab.find.open) handlers::http_request::search_response_body(tab);
            },
            [&](T::PreviewEditorAction& m) {
                // The viewer is read-only: edits are dropped, while other actions, such as moving
                // the cursor, go through.
                if (!m.action.is_edit()) tab.response_viewer.perform(m.action);
            },
            [&](T::ToggleWrap&) { tab.wrap_response = !tab.wrap_response; },
            [&](T::ToggleFind&) {
                // The find functions receive the searched text anew with each call, as the
                // response may have changed since the last one. The viewer's selection is then
                // moved to the match they settled on.
                toggle_search(tab.find, handlers::http_request::searched_text(tab));
                handlers::http_request::select_current_match(tab);
            },
            [&](T::SearchTextChanged& m) {
                // The selection moves only when the call reports that it should; a search that is
                // put off is taken up by SearchDue.
                if (search_text_changed(tab.find, std::move(m.text), std::chrono::steady_clock::now(), handlers::http_request::searched_text(tab)))
                    handlers::http_request::select_current_match(tab);
            },
            [&](T::SearchDue& m) {
                // This message arrives after a delay, so the key is compared first; for another
                // tab `search_due` is not even called and its search state stays as it is.
                if (m.tab_key == tab.tab_key && search_due(tab.find, handlers::http_request::searched_text(tab), std::chrono::steady_clock::now()))
                    handlers::http_request::select_current_match(tab);
            },
            [&](T::NextMatch&) {
                search_next(tab.find, handlers::http_request::searched_text(tab), std::chrono::steady_clock::now());
                handlers::http_request::select_current_match(tab);
            },
            [&](T::PreviousMatch&) {
                search_previous(tab.find, handlers::http_request::searched_text(tab), std::chrono::steady_clock::now());
                handlers::http_request::select_current_match(tab);
            },
            [&](T::ToggleImagePreview&) { tab.show_image = !tab.show_image; },
            [&](T::ClosePanel&) { tab.side_panel_open = false; },
            [&](T::SnippetEditorAction& m) {
                if (!m.action.is_edit()) tab.snippet_viewer.perform(m.action);
            },
            [&](T::ToggleCurlImport&) {
                // The toggle works on a pane built from the tab's fields, so the result has to be
                // written back to take effect.
                views::http_request_view::CurlImportPane pane = handlers::http_request::curl_pane_of(tab);
                toggle_curl_import(pane);
                handlers::http_request::store_curl_pane(tab, pane);
            },
            [&](T::CurlTextChanged& m) { tab.curl_text = std::move(m.text); },
            [&](T::ScriptsTabSelected& m) { tab.scripts_tab = m.tab; },
            [&](T::PreRequestScriptAction& m) { tab.pre_request_script.perform(m.action); },
            [&](T::PostResponseScriptAction& m) { tab.post_response_script.perform(m.action); },
            [&](T::ScriptOutputUpdated& m) { tab.script_output = std::move(m.output); },
            [&](T::TimeoutChanged& m) {
                // Text that is no number, including an empty field, keeps the last timeout, so the
                // setting stays valid while the user is typing. "30" gives a duration of 30 and 0.
                if (auto n = parse_number<std::uint64_t>(m.text)) tab.config.timeout = models::Duration{*n, 0};
            },
            [&](T::FollowRedirectsToggled& m) {
                // Either position replaces a Limited kind set through MaxRedirectsChanged; the
                // stored `limit` itself is not touched.
                tab.config.redirect_policy.kind =
                    m.on ? models::RedirectPolicy::Kind::Follow : models::RedirectPolicy::Kind::NoFollow;
            },
            [&](T::MaxRedirectsChanged& m) {
                // A number also switches the kind to Limited, since the limit belongs to that
                // kind: "5" gives Limited with 5, while "abc" changes neither.
                if (auto n = parse_number<std::uint32_t>(m.text)) {
                    tab.config.redirect_policy.kind = models::RedirectPolicy::Kind::Limited;
                    tab.config.redirect_policy.limit = *n;
                }
            },
            [&](T::RetriesChanged& m) {
                if (auto n = parse_number<std::uint32_t>(m.text)) tab.config.retry.max_retries = *n;
            },
            [&](T::VerifySslToggled& m) { tab.config.tls.verify_ssl = m.on; },
            [&](T::BackoffChanged& m) {
                if (auto n = parse_number<std::uint64_t>(m.text)) tab.config.retry.backoff_ms = *n;
            },
            [&](T::RetryNonIdempotentToggled& m) { tab.config.retry.allow_non_idempotent = m.on; },
            [&](T::ProxyUrlChanged& m) {
                // The credentials' proxy follows the URL typed here.
                if (tab.config.proxy) tab.config.proxy->url = m.text;
                // Moves the text out, so it must follow the copy into the proxy above. An emptied
                // field unsets the URL.
                tab.config.proxy_url = unless_empty(std::move(m.text));
            },
            [&](T::ProxyUsernameChanged& m) { proxy_auth(tab.config).username = std::move(m.text); },
            [&](T::ProxyPasswordChanged& m) { proxy_auth(tab.config).password = std::move(m.text); },
            [&](T::CaCertPathChanged& m) { tab.config.tls.ca_cert_path = unless_empty(std::move(m.text)); },
            [&](T::ClientCertPathChanged& m) { tab.config.tls.client_cert_path = unless_empty(std::move(m.text)); },
            [&](T::ClientKeyPathChanged& m) { tab.config.tls.client_key_path = unless_empty(std::move(m.text)); },
            [&](T::ResetSettings&) { tab.config = models::default_request_config(); },
            [&](T::MultipartFileChosen& m) {
                // The answer comes from a file dialog and may arrive late: no path means nothing
                // was chosen, and another key means it is meant for a different tab. If the row
                // was removed in the meantime, `with_row` finds none.
                if (!m.path || m.tab_key != tab.tab_key) return;
                with_row(tab.multipart, m.id, [&](auto& r) {
                    r.value = *m.path;
                    r.filename.reset();
                });
            },
            [&](T::ScriptsPasted& m) {
                // The same guard as for a chosen file, here for pasted text. Text that does not
                // parse as scripts leaves the tab's scripts as they are.
                if (!m.text || m.tab_key != tab.tab_key) return;
                if (auto scripts = protocols::parse_request_scripts(*m.text)) handlers::http_request::load_scripts_into_tab(tab, std::move(*scripts));
            },
            [&](T::SessionNameChanged& m) { tab.new_session_name = std::move(m.text); },
            [&](T::ConfirmDeleteSession& m) { tab.pending_session_delete = std::move(m.id); },
            [&](T::CancelDeleteSession&) { tab.pending_session_delete.reset(); },
            [&](T::DeleteSession& m) {
                std::erase_if(tab.sessions, [&](const auto& s) { return s.id == m.id; });
                tab.pending_session_delete.reset();
                // Otherwise the tab would go on referring to a session that is no longer in its
                // list.
                if (tab.current_session == m.id) tab.current_session.reset();
            },
            [&](T::StartRenameSession& m) {
                // The rename field opens with the session's present name; an unknown id starts no
                // rename.
                for (const auto& s : tab.sessions)
                    if (s.id == m.id) {
                        tab.renaming_session = s.id;
                        tab.rename_session_text = s.name;
                    }
            },
            [&](T::RenameSessionTextChanged& m) { tab.rename_session_text = std::move(m.text); },
            [&](T::CancelRenameSession&) {
                // Both are cleared, so that neither the marked session nor a half-typed name
                // survives a cancelled rename.
                tab.renaming_session.reset();
                tab.rename_session_text.clear();
            },
            [&](auto&) {},
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers

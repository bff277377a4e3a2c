// The request tab's message handler: every message addressed to an HTTP
// request tab passes here. What needs the application state, the database,
// the credential store or background work is done here or in the files
// beside this one (the send road, the sessions, the tab's effects); every
// other message goes to `update_request_view`, which edits only the tab.
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/http_request/request_effects.hpp"
#include "ui/handlers/http_request/request_send.hpp"
#include "ui/handlers/http_request/request_sessions.hpp"
#include "ui/handlers/http_request/request_tab.hpp"

namespace corvane_client::ui::handlers {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

using T = TabMessage;

// Takes the message by value so that the branches can move its contents out. The returned task is
// the follow-up work, `none` when the message is settled here. The index is checked first because
// background tasks answer later, when the tab list may have become shorter.
AppTask handle_http_request_message(AppState& state, std::size_t index, TabMessage message) {
    if (index >= state.tabs.size()) {
        LOG_DEBUG("Dropping request-view message for out-of-range tab {}", index);
        return AppTask::none();
    }
    RequestTab& tab = state.tabs[index];
    return std::visit(
        Overloaded{
            [&](T::Send&) -> AppTask { return handlers::http_request::start_send(state, index); },
            [&](T::SendCollectionFound& m) -> AppTask { return handlers::http_request::send_collection_found(state, index, std::move(m)); },
            [&](T::PreRequestFinished& m) -> AppTask { return handlers::http_request::pre_request_finished(state, index, std::move(m)); },
            [&](T::SendFinished& m) -> AppTask { return handlers::http_request::send_finished(state, index, std::move(m)); },
            [&](T::ResponsePrepared& m) -> AppTask { return handlers::http_request::response_prepared(state, index, std::move(m)); },
            [&](T::Cancel&) -> AppTask { return handlers::http_request::cancel_send(state, index); },
            [&](T::UrlChanged& m) -> AppTask {
                // A cURL command put into the URL field is treated as an import. `apply_curl_step`
                // tells whether it took the text; if not, the text is stored as a plain URL
                // without passing through `update_request_view`.
                if (views::http_request_view::looks_like_curl_command(m.text)) {
                    views::http_request_view::CurlImportPane pane = handlers::http_request::curl_pane_of(tab);
                    if (handlers::http_request::apply_curl_step(tab, pane, curl_pasted_into_url(pane, m.text))) return AppTask::none();
                    // Not a command after all: the text is the URL, the
                    // parameter rows stay as they are.
                    tab.url = std::move(m.text);
                    return AppTask::none();
                }
                // `m` refers into `message`, so it must not be read after this move.
                update_request_view(tab, std::move(message));
                return AppTask::none();
            },
            [&](T::ImportCurl&) -> AppTask {
                views::http_request_view::CurlImportPane pane = handlers::http_request::curl_pane_of(tab);
                // The result is not needed here: unlike in the URL field, there is no typed text
                // to fall back to.
                handlers::http_request::apply_curl_step(tab, pane, views::http_request_view::import_curl(pane));
                return AppTask::none();
            },
            [&](T::ImportCurlConfirmFiles&) -> AppTask {
                // The parse started here may read local files, so it runs only on this confirming
                // message and off the handler. The tab's key goes along for the check on return.
                return handlers::http_request::curl_import_task(tab.curl_text, index, tab.tab_key, state.global_config.max_body_size);
            },
            [&](T::CurlImportParsed& m) -> AppTask {
                // The position alone does not identify the tab. If the tab at index 2 closes
                // during the parse and the one at index 3 moves up, the index is still in range,
                // but the keys differ and the answer is dropped.
                if (m.tab_key != tab.tab_key || !m.result) return AppTask::none();
                views::http_request_view::CurlImportPane pane = handlers::http_request::curl_pane_of(tab);
                // Hands over the text that was parsed, since the text in the tab may have been
                // edited in the meantime.
                handlers::http_request::apply_curl_step(tab, pane, curl_import_parsed(pane, m.text, *m.result));
                return AppTask::none();
            },
            [&](T::ShowCode&) -> AppTask {
                tab.side_panel_open = true;
                handlers::http_request::regenerate_snippet(tab);
                return AppTask::none();
            },
            [&](T::SnippetLanguageSelected& m) -> AppTask {
                // Set before the snippet is regenerated, which reads the language from the tab.
                tab.snippet_language = m.language;
                handlers::http_request::regenerate_snippet(tab);
                return AppTask::none();
            },
            [&](T::CopyCode&) -> AppTask { return handlers::http_request::copy_text(tab.snippet_viewer.text()); },
            [&](T::CopyText& m) -> AppTask { return handlers::http_request::copy_text(std::move(m.text)); },
            [&](T::CopyResponse&) -> AppTask {
                // What is copied follows the state shown: the error text of a failed request, or
                // the body of a ready one. In other states the clipboard is left alone.
                if (auto* failed = std::get_if<ResponseState::Failed>(&tab.response_state.value))
                    return handlers::http_request::copy_text(failed->error);
                if (std::holds_alternative<ResponseState::Ready>(tab.response_state.value) && tab.response)
                    return handlers::http_request::copy_text(tab.response->body);
                return AppTask::none();
            },
            [&](T::CopyResponseBody&) -> AppTask {
                // An empty body is not copied, so it does not wipe what the clipboard holds.
                if (!tab.response || tab.response->body.empty()) return AppTask::none();
                return handlers::http_request::copy_text(tab.response->body);
            },
            [&](T::CopyResponseHeaders&) -> AppTask {
                if (!tab.response) return AppTask::none();
                std::string text;
                // The line break goes before each header but the first, so there is none at the
                // end: `A: 1` and `B: 2` give two lines joined by a single break. After the first
                // header `text` is never empty, as even an empty name and value add ": ". With no
                // headers at all, an empty text is copied.
                for (const auto& [name, value] : tab.response->headers)
                    text += (text.empty() ? "" : "\n") + name + ": " + value;
                return handlers::http_request::copy_text(std::move(text));
            },
            [&](T::CopyPreviewSelection&) -> AppTask {
                if (!tab.response_viewer.has_selection()) return AppTask::none();
                // Copied into a string that the task owns, because the task runs after this
                // handler has returned and the viewer may have changed by then.
                return handlers::http_request::copy_text(std::string(tab.response_viewer.selection()));
            },
            [&](T::Cookies& m) -> AppTask {
                // The jar is shared: changes of it go through the application's cookie messages.
                auto action = update_tab_cookie_panel(tab.cookie_panel, tab.cookie_rows, m.message);
                // No action means that the panel settled the message within the tab's own state.
                if (!action) return AppTask::none();
                using A = CookieManagerAction;
                // Turns each action that reaches the shared jar into an application message,
                // delivered through a finished task instead of being carried out here. Actions
                // without a branch of their own end in the generic lambda and do nothing.
                return std::visit(
                    Overloaded{
                        [](A::DeleteCookie& a) {
                            return AppTask::done(Message{DeleteCookie{a.key.domain, a.key.name, a.key.path}});
                        },
                        [](A::ClearDomainCookies& a) { return AppTask::done(Message{ClearDomainCookies{a.domain}}); },
                        [](A::ClearCookies&) { return AppTask::done(Message{ClearCookies{}}); },
                        [](A::SaveCookieEdit& a) {
                            return AppTask::done(Message{SaveCookieEdit{a.key.domain, a.key.name, a.key.path, a.value}});
                        },
                        [](A::ImportCookies&) { return AppTask::done(Message{ImportCookies{}}); },
                        [](A::ExportCookies&) { return AppTask::done(Message{ExportCookies{}}); },
                        [](auto&) { return AppTask::none(); },
                    },
                    action->value);
            },
            [&](T::ExplainWithAi&) -> AppTask { return explain_tab_with_ai(state, index); },
            [&](T::SaveResponseBody&) -> AppTask { return handlers::http_request::save_response_body_task(index, tab.response, state.db_path); },
            [&](T::BrowseMultipartFile& m) -> AppTask { return handlers::http_request::pick_body_file_task(index, m.id, tab.tab_key); },
            [&](T::SaveScripts&) -> AppTask {
                auto scripts = handlers::http_request::scripts_from_tab(tab);
                // Invalid editor contents leave `tab.scripts` untouched, so the last valid scripts
                // stay in force until the text is corrected.
                if (!scripts) {
                    notify_error(state.notifications, "Invalid scripts: " + scripts.error().to_string());
                    return AppTask::none();
                }
                // This updates the tab only; nothing is written to the database at this point.
                tab.scripts = std::move(*scripts);
                notify_success(state.notifications, "Scripts saved");
                return AppTask::none();
            },
            [&](T::CopyScripts&) -> AppTask {
                // Copies the scripts as the editors hold them now, not those last saved to the
                // tab. If they are invalid or cannot be turned into JSON, the clipboard keeps its
                // contents.
                auto scripts = handlers::http_request::scripts_from_tab(tab);
                if (!scripts) return AppTask::none();
                auto text = protocols::request_scripts_to_json(*scripts);
                if (!text) return AppTask::none();
                return handlers::http_request::copy_text(std::move(*text));
            },
            [&](T::PasteScripts&) -> AppTask { return handlers::http_request::paste_scripts_task(index, tab.tab_key); },
            [&](T::SaveSession& m) -> AppTask { return handlers::http_request::save_session(state, index, m.name); },
            [&](T::SessionSaved& m) -> AppTask {
                // Gets the state and the message but not the index, so it does not depend on which
                // tab now has this position.
                handlers::http_request::session_saved(state, m);
                return AppTask::none();
            },
            [&](T::LoadSession& m) -> AppTask { return handlers::http_request::load_session(state, index, m.id); },
            [&](T::SessionLoaded& m) -> AppTask {
                handlers::http_request::session_loaded(state, std::move(m));
                return AppTask::none();
            },
            [&](T::DeleteSession& m) -> AppTask {
                handlers::http_request::delete_listed_session(state, index, m.id);
                return AppTask::none();
            },
            [&](T::ConfirmRenameSession&) -> AppTask {
                handlers::http_request::commit_session_rename(state, index);
                return AppTask::none();
            },
            // OAuth 2.0: the flows' handlers, in this turn and for this tab
            // (a message for the next turn could name another tab by then).
            [&](T::OAuthGetAuthorization&) -> AppTask { return start_oauth2_authorization(state, index); },
            [&](T::OAuthGetToken&) -> AppTask { return start_oauth2_refresh(state, index); },
            [&](T::OAuthStartDeviceAuthorization&) -> AppTask { return start_device_authorization(state, index); },
            [&](T::OAuthAutoPollingToggled& m) -> AppTask { return set_device_auto_polling(state, index, m.on); },
            [&](T::OAuthCancelAuthorization&) -> AppTask { return cancel_oauth2_authorization(state, index); },
            [&](T::SearchTextChanged& m) -> AppTask {
                // Has to come before the comparison below, which reads the text and the last
                // searched text that this call leaves in the tab. `m.text` is moved away here, so
                // only the tab's copy may be used afterwards.
                update_request_view(tab, TabMessage{std::move(m)});
                // A search skipped while the user types runs once the typing
                // pauses, so that the count never stays that of a shorter text.
                if (tab.find.searched == tab.find.text) return AppTask::none();
                return handlers::http_request::search_due_task(index, tab.tab_key);
            },
            [&](T::ResponseBodySaved& m) -> AppTask {
                // Three outcomes: a saved file is announced with its path, a cancelled dialog
                // stays silent, and everything else is shown as an error. The word "Cancelled"
                // must match the one set in `save_response_body_task`, or a cancel would appear as
                // an error.
                if (!m.failed) notify_success(state.notifications, "Saved: " + m.text);
                else if (m.text != "Cancelled") notify_error(state.notifications, m.text);
                return AppTask::none();
            },
            [&](auto&) -> AppTask {
                // Overload resolution prefers the exact types above, so this generic branch gets
                // only the messages without one. A new message type therefore lands here without a
                // compile error. The parameter is unnamed and unused, which makes it fine to move
                // the whole message while it is being visited.
                update_request_view(tab, std::move(message));
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers

// The history panel's handler: restoring an entry into the request editor,
// its stored response, deleting one entry or all, the search (a reload 300
// ms after each change) and method filter, and the export as HAR, JSON or
// CSV through a save dialog.
#include <algorithm>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/json.hpp"
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "models/request.hpp"
#include "services/history_export.hpp"
#include "services/history_service.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/handlers/http_request/request_send.hpp"
#include "ui/handlers/save_target.hpp"

namespace corvane_client::ui::handlers {

// Answers the history panel's messages: it reads and deletes stored entries, fills request tabs
// from them and starts the export task. `handle_history_message` is the entry point and returns a
// task only for the search delay and the export; the rest is done before it returns. Listing goes
// through `reload_history_list`, which can reuse earlier results kept in `state.history_panel`
// instead of querying. Those results count only while the database's write mark is the one they
// were noted with. Restoring first builds a complete tab from the entry and only then touches the
// open tabs.
static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers";

namespace asio = boost::asio;

namespace {

using HM = HistoryMessage;

constexpr std::string_view kRedacted = "__redacted__";
constexpr std::string_view kRedactedWarning =
    "Credentials in this history entry were redacted. Re-enter auth before sending.";

// Case is ignored, so "Application/JSON" gives Json; a type not named here falls back to Text.
RawBodyFormat raw_format_of(std::string_view content_type) {
    const auto lower = text::ascii_lower(content_type);
    if (lower == "application/json") return RawBodyFormat::Json;
    if (lower == "text/html") return RawBodyFormat::Html;
    if (lower == "text/xml" || lower == "application/xml") return RawBodyFormat::Xml;
    return RawBodyFormat::Text;
}

std::vector<models::KeyValueEditorRow> numbered_rows(const std::vector<std::pair<std::string, std::string>>& pairs) {
    return models::pairs_to_editor_rows(pairs);
}

// The next id is the row count, which relies on the rows being numbered from 0: three rows hold
// ids 0 to 2 and the next one added gets 3. Ids must stay unique because edits find their row by
// id.
void set_rows(models::KeyValueEditor& editor, const std::vector<std::pair<std::string, std::string>>& pairs) {
    editor.rows = numbered_rows(pairs);
    editor.next_id = editor.rows.size();
}

// The tab an entry restores into, and whether its stored request had
// credentials taken out.
struct RestoredTab {
    RequestTab tab;
    bool redacted = false;
};

// Starts from a default tab and overwrites what the entry provides, so a field the entry lacks
// keeps its default. When the stored request is absent or does not parse, the tab gets just the
// URL and method from the entry's own columns.
RestoredTab restored_tab(const persistence::HistoryEntry& entry) {
    RestoredTab out{default_request_tab(), false};
    RequestTab& t = out.tab;
    auto from_row = [&] {
        t.url = entry.url;
        t.method = entry.method;
    };
    if (!entry.request_data) {
        from_row();
        return out;
    }
    // Searches the raw text before it is parsed, so the flag is set even when parsing then fails,
    // and wherever in the request the marker stands.
    out.redacted = entry.request_data->find(kRedacted) != std::string::npos;
    auto parsed = models::parse_http_request_json(*entry.request_data);
    if (!parsed) {
        from_row();
        return out;
    }
    const models::HttpRequest& r = *parsed;
    t.url = r.url;
    t.method = std::string(models::http_method_name(r.method));
    if (r.body) t.body.set_text(*r.body);

    // There is no break, so with several content-type headers the last one decides the format.
    for (const auto& [name, value] : r.headers)
        if (text::iequals_ascii(name, "content-type")) t.raw_format = raw_format_of(value);

    std::vector<std::pair<std::string, std::string>> headers;
    // A header whose whole value is the marker is left out; otherwise the placeholder would be
    // sent as if it were the real value.
    for (const auto& h : r.headers)
        if (h.second != kRedacted) headers.push_back(h);
    set_rows(t.headers, headers);
    std::vector<std::pair<std::string, std::string>> params;
    // The parameter table is derived from the URL's query, which keeps the two in agreement. A URL
    // that does not parse leaves the table empty.
    if (auto u = url::Url::parse(r.url)) params = u->query_pairs();
    set_rows(t.params, params);

    t.config = r.config;
    // The auth is searched in its serialized form, so one redacted field is enough to drop all of
    // it and keep the default tab's auth.
    if (r.auth && json::to_text(*r.auth).find(kRedacted) == std::string::npos) t.auth = *r.auth;

    if (!r.multipart_fields.empty()) {
        t.body_mode = BodyEditorMode::Multipart;
        models::rebuild_multipart_rows(t.multipart, r.multipart_fields);
    }
    // Runs after the multipart check, so a form content type has the last word on the body mode.
    // The first header that matches ends the loop.
    for (const auto& [name, value] : r.headers) {
        if (!text::iequals_ascii(name, "content-type")) continue;
        // A substring search, because the value may carry parameters such as "; charset=utf-8".
        if (text::ascii_lower(value).find("application/x-www-form-urlencoded") == std::string::npos) continue;
        t.body_mode = BodyEditorMode::FormUrlEncoded;
        if (r.body) {
            t.form.rows.clear();
            std::uint64_t id = 0;
            // Decodes the body into rows with ids counted from 0: "a=1&b=2" gives rows 0 and 1,
            // and `next_id` becomes 2.
            for (auto& [k, v] : url::form_urlencoded_parse(*r.body))
                t.form.rows.push_back(models::MultipartRow{std::move(k), std::move(v), std::nullopt, id++, false});
            t.form.next_id = id;
        }
        break;
    }
    return out;
}

// Each change of the text starts its own timer, and none cancels an earlier one: three quick
// keystrokes post three HistorySearchDue messages, each 300 ms after its key. The handler must
// return this task rather than wait, since the wait would hold up the interface.
AppTask history_search_debounce_task() {
    return AppTask::perform([]() -> asio::awaitable<Message> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(300));
        co_await timer.async_wait(asio::use_awaitable);
        co_return Message{HistorySearchDue{}};
    });
}

void show_details(AppState& state, std::int32_t id) {
    auto& panel = state.history_panel;
    auto entry = services::load_history_row(state.db, id);
    // Cleared before the result is looked at, so a failed load does not leave the previous entry's
    // details on show.
    panel.selected_entry.reset();
    panel.selected_response.reset();
    if (!entry) {
        // The row may have been deleted since it was listed; that is no error to report, and the
        // panel simply has no selection.
        if (persistence::is_no_rows_error(entry.error())) return;
        LOG_ERROR("Failed to load history entry {}: {}", id, entry.error().to_string());
        notify_error(state.notifications, "Failed to load history entry: " + entry.error().to_string());
        return;
    }
    // A stored response that does not parse leaves `selected_response` empty while the entry
    // itself is still shown. This has to come before the entry is moved into the panel below.
    if (entry->response_data)
        if (auto response = models::parse_http_response_json(*entry->response_data))
            panel.selected_response = std::move(*response);
    panel.selected_entry = std::move(*entry);
    // Works from the panel alone, so both selected fields must be set by now.
    set_history_detail_text(panel);
}

}  // namespace

// The entry is loaded and converted before any state changes, so a failed load leaves the tabs as
// they were.
void restore_history_into_tab(AppState& state, std::int32_t id) {
    auto entry = services::load_history_row(state.db, id);
    if (!entry) return;
    RestoredTab restored = restored_tab(*entry);
    RequestTab& t = restored.tab;
    // An index past the end means that no tab is active; with no tabs at all, 0 < 0 is false and a
    // new tab is opened.
    if (state.active_tab < state.tabs.size()) {
        // The tab holds another request now: a send still running for the
        // one it held is dropped, so that its answer does not land here.
        handlers::http_request::drop_send(state, state.active_tab);
        RequestTab& tab = state.tabs[state.active_tab];
        // The fields are moved one by one instead of replacing the whole tab, so the open tab
        // keeps its own `tab_id` and `tab_key`, by which later messages are matched to it.
        tab.url = std::move(t.url);
        tab.method = std::move(t.method);
        tab.headers = std::move(t.headers);
        tab.params = std::move(t.params);
        tab.multipart = std::move(t.multipart);
        tab.form = std::move(t.form);
        tab.auth = std::move(t.auth);
        tab.body.set_text(t.body.text());
        tab.body_mode = t.body_mode;
        // The response shown belonged to the request that was just replaced.
        tab.response_state = ResponseState{ResponseState::Idle{}};
        tab.response.reset();
        // The tab now holds another request than the saved one it came
        // from: its Save makes a new saved request (as Save As does), so
        // the entry never replaces what the user saved.
        tab.saved_request_id.reset();
    } else {
        state.tabs.push_back(std::move(t));
        state.active_tab = state.tabs.size() - 1;
    }
    // Applies to both branches; only `restored.tab` was moved from, so the flag is still valid.
    if (restored.redacted) notify_warning_text(state.notifications, kRedactedWarning);
}

AppTask export_history_task(std::vector<persistence::HistoryEntry> entries, std::optional<std::filesystem::path> database) {
    // The closure owns the entries and the path, because the dialog outlives the handler call that
    // started the export.
    return AppTask::on_platform([entries = std::move(entries),
                                 database = std::move(database)](Platform& platform) -> asio::awaitable<Message> {
        FileDialogOptions options;
        for (const auto& f : services::kHistoryExportFilters)
            options.filters.push_back(FileFilter{std::string(f.name), {std::string(f.extension)}});
        auto target = co_await pick_save_target(platform, std::move(options), database);
        // A refusal is checked first and ends in its own message. Otherwise a missing path means
        // the dialog was cancelled, which is reported through HistoryExported like a finished
        // export, with a different text.
        if (target.refusal) co_return Message{FileWriteRefused{std::move(*target.refusal)}};
        const auto& path = target.path;
        std::string text = path ? services::export_history_to_path(entries, *path)
                                : std::string(services::kHistoryExportCancelled);
        co_return Message{HistoryExported{std::move(text)}};
    });
}

namespace {

// Whether the rows of `search` with `method` can only be among those of
// `before`: the former search text starts the new one (so its words come
// first in the new phrase and its last word starts the new one's), and the
// new filter contains the former (so every method it takes, the former
// took). LIKE's wildcards in a filter defeat that reasoning.
bool only_narrows(const CompleteHistoryListing& before, std::string_view search, std::string_view method) {
    // From "log" to "login" narrows, but to "blog" does not, although it contains the old text. An
    // empty former search is a prefix of everything.
    if (!search.starts_with(before.search)) return false;
    if (method.find_first_of("%_") != std::string_view::npos || before.method.find_first_of("%_") != std::string::npos)
        return false;
    // Compared without case: a filter going from "po" to "POST" narrows, while going from "POST"
    // to "" widens and needs a full query.
    return text::ascii_lower(method).find(text::ascii_lower(before.method)) != std::string::npos;
}

// Notes what the reload just listed: as the complete listing to narrow
// when it holds fewer rows than the limit, and among the recent listings.
void note_listing(HistoryPanelState& panel, std::string search, const std::pair<std::int64_t, std::int64_t>& mark,
                  bool blanks_only) {
    // Dropped first, so that a blanks-only search or a list that reached the limit leaves no
    // complete listing behind. A list as long as the limit may have been cut off, and rows beyond
    // the cut could match a narrower search.
    panel.complete_listing.reset();
    if (!blanks_only && panel.rows.size() < static_cast<std::size_t>(kHistoryReloadLimit)) {
        std::optional<persistence::HistoryIdRange> ids;
        // Takes the ends of the list as the bounds, which needs rows in descending id order: ids
        // 42, 40, 37 give the range 37 to 42. With no rows the range stays empty, which
        // `reload_history_list` reads as "nothing matched".
        if (!panel.rows.empty()) ids = persistence::HistoryIdRange{panel.rows.back().id, panel.rows.front().id};
        panel.complete_listing = CompleteHistoryListing{std::move(search), panel.method_filter, mark, ids};
    }
    auto& recent = panel.recent_listings;
    // Drops listings noted under another write mark, as the data may have changed, and the former
    // copy of this same search, which is inserted again at the front. The list thus runs from
    // newest to oldest, and the resize below cuts the oldest.
    std::erase_if(recent, [&](const RecentHistoryListing& l) {
        return l.write_mark != mark || (l.search == panel.search_text && l.method == panel.method_filter);
    });
    recent.insert(recent.begin(), RecentHistoryListing{panel.search_text, panel.method_filter, mark, panel.rows});
    if (recent.size() > kRecentHistoryListings) recent.resize(kRecentHistoryListings);
}

// After a failed read nothing noted can be trusted.
void forget_listings(HistoryPanelState& panel) {
    panel.complete_listing.reset();
    panel.recent_listings.clear();
}

}  // namespace

// Tries the cheapest source first: a recent listing of the same search, then the knowledge that a
// wider search found nothing, then a query, limited to the wider search's id range where that is
// possible.
AppTask reload_history_list(AppState& state) {
    auto& panel = state.history_panel;
    std::string search(text::trim(panel.search_text));
    // Blanks only match nothing while an empty text lists everything: such
    // a search neither narrows nor is narrowed.
    const bool blanks_only = search.empty() && !panel.search_text.empty();
    // Taken before the query: if a write falls between the two, the listing is noted under the
    // older mark and is discarded at the next reload, instead of passing for current.
    auto mark = persistence::database_write_mark(state.db);
    if (!mark) {
        forget_listings(panel);
    } else {
        for (const auto& l : panel.recent_listings) {
            if (l.write_mark != *mark || l.search != panel.search_text || l.method != panel.method_filter) continue;
            // The rows are copied out before `note_listing` edits the list that `l` refers to, and
            // the return follows at once because `l` and the loop are no longer valid after that.
            panel.rows = l.rows;
            note_listing(panel, std::move(search), *mark, blanks_only);
            return AppTask::none();
        }
    }
    std::optional<persistence::HistoryIdRange> within;
    if (mark && !blanks_only && panel.complete_listing && panel.complete_listing->write_mark == *mark &&
        only_narrows(*panel.complete_listing, search, panel.method_filter)) {
        if (!panel.complete_listing->ids) {
            // Nothing matched the wider search, so nothing matches this one.
            panel.rows.clear();
            note_listing(panel, std::move(search), *mark, blanks_only);
            return AppTask::none();
        }
        // The range only bounds where the query looks; the search text and the filter are still
        // applied in full.
        within = panel.complete_listing->ids;
    }
    auto rows = persistence::list_history_summaries(state.db, panel.search_text, panel.method_filter,
                                                    kHistoryReloadLimit, within);
    if (rows) {
        panel.rows = std::move(*rows);
        if (mark) note_listing(panel, std::move(search), *mark, blanks_only);
    } else {
        LOG_ERROR("Failed to search history: {}", rows.error().to_string());
        // The old rows belong to another search or an older state, so they are not left standing
        // as the result of this one.
        panel.rows.clear();
        forget_listings(panel);
    }
    return AppTask::none();
}

AppTask handle_history_message(AppState& state, HistoryMessage message) {
    auto& panel = state.history_panel;
    // The branches take the message by reference and do not move from it, since several pass the
    // whole `message` on to `update_history_view` afterwards.
    return std::visit(
        Overloaded{
            [&](HM::Restore& m) {
                restore_history_into_tab(state, m.id);
                return AppTask::none();
            },
            [&](HM::ConfirmDelete& m) {
                (void)persistence::delete_history_entry(state.db, m.id);
                update_history_view(panel, message);
                return AppTask::none();
            },
            [&](HM::ConfirmClearAll&) {
                if (auto r = persistence::delete_all_history(state.db); !r)
                    LOG_ERROR("Failed to clear history: {}", r.error().to_string());
                update_history_view(panel, message);
                return AppTask::none();
            },
            [&](HM::SearchChanged&) {
                update_history_view(panel, message);
                return history_search_debounce_task();
            },
            [&](HM::FilterMethod&) {
                // The view must be updated first, because the reload reads the filter from the
                // panel. A filter change reloads at once, without the delay used for typing.
                update_history_view(panel, message);
                return reload_history_list(state);
            },
            [&](HM::Export&) {
                // Reads full entries instead of reusing the panel's rows, which are only
                // summaries. It uses the text as it stands now, even if the delayed reload for it
                // has not run yet.
                auto entries = persistence::list_history_entries(state.db, panel.search_text, panel.method_filter,
                                                                 kHistoryReloadLimit);
                if (!entries) {
                    LOG_ERROR("Failed to load history for export: {}", entries.error().to_string());
                    notify_error(state.notifications, "Export failed: " + entries.error().to_string());
                    return AppTask::none();
                }
                return export_history_task(std::move(*entries), state.db_path);
            },
            [&](HM::ShowDetails& m) {
                show_details(state, m.id);
                return AppTask::none();
            },
            [&](auto&) {
                update_history_view(panel, message);
                return AppTask::none();
            },
        },
        message.value);
}

}  // namespace corvane_client::ui::handlers

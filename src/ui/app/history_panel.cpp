/*
 * Applies history messages to the panel's state and turns stored entries into the rows and texts
 * the panel shows. update_history_view works only on the state in memory, and a message it has no
 * branch for changes nothing. The selected entry, the selected response and the detail text belong
 * together: closing clears all three, while set_history_detail_text builds the text from the other
 * two and so has to run after they are set. The formatters keep no state of their own.
 */
#include "ui/app/history_panel.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/overloaded.hpp"
#include "common/text.hpp"
#include "common/view_text.hpp"
#include "models/http_status.hpp"
#include "ui/app/local_time.hpp"

namespace corvane_client::ui::app {

CORVANE_DEFINE_VALUE_COPY_MEMBERS(HistoryMessage);

namespace {

using Msg = HistoryMessage;

// The detail text is a copy of its own, so resetting the two selections alone would leave the old
// response on display.
void close_details(HistoryPanelState& p) {
    p.selected_entry.reset();
    p.selected_response.reset();
    p.detail_text.set_text("");
}

}  // namespace

void update_history_view(HistoryPanelState& p, const HistoryMessage& message) {
    std::visit(Overloaded{
                   [&](const Msg::RequestDelete& m) { p.pending_delete = m.id; },
                   [&](const Msg::ConfirmDelete& m) {
                       p.pending_delete.reset();
                       // The id comes from the message, not from pending_delete, so the row that
                       // goes is the one confirmed even if the pending id has changed since.
                       std::erase_if(p.rows, [&](const auto& row) { return row.id == m.id; });
                       if (p.selected_entry && p.selected_entry->id == m.id) close_details(p);
                   },
                   [&](const Msg::CancelDelete&) { p.pending_delete.reset(); },
                   [&](const Msg::RequestClearAll&) { p.confirm_clear_all = true; },
                   [&](const Msg::ConfirmClearAll&) {
                       p.confirm_clear_all = false;
                       p.rows.clear();
                       p.search_text.clear();
                       p.method_filter.clear();
                       close_details(p);
                   },
                   [&](const Msg::CancelClearAll&) { p.confirm_clear_all = false; },
                   [&](const Msg::SearchChanged& m) { p.search_text = m.text; },
                   [&](const Msg::FilterMethod& m) {
                       if (m.method == p.method_filter) p.method_filter.clear();
                       else p.method_filter = m.method;
                   },
                   [&](const Msg::CloseDetails&) { close_details(p); },
                   [&](const Msg::DetailTextAction& m) {
                       // Dropping edit actions here is what keeps the text read-only; selecting
                       // and scrolling still get through.
                       if (!m.action.is_edit()) p.detail_text.perform(m.action);
                   },
                   [](const auto&) {},
               },
               message.value);
}

void history_list_prepend(HistoryPanelState& panel, const persistence::HistoryEntry& entry) {
    persistence::HistorySummary row;
    row.id = entry.id;
    row.method = entry.method;
    row.url = entry.url;
    row.status = entry.status;
    row.duration_ms = entry.duration_ms;
    row.timestamp = entry.timestamp;
    if (entry.request_data) {
        // The flags come from a plain substring search, not from parsing: the colon must follow
        // the quoted key directly. Without request data they keep the values a new row starts
        // with.
        row.has_body = entry.request_data->find("\"body\":") != std::string::npos;
        row.has_auth = entry.request_data->find("\"auth_type\":") != std::string::npos;
    }
    // Measured before the insert: 199 rows grow to 200, 200 stay 200, and 350 from a reload stay
    // 350.
    const bool full = panel.rows.size() >= kHistoryListLimit;
    panel.rows.insert(panel.rows.begin(), std::move(row));
    if (full) panel.rows.pop_back();
}

bool history_filter_active(const HistoryPanelState& panel, std::string_view method) {
    return text::iequals_ascii(panel.method_filter, method);
}

std::string history_duration_text(const std::optional<std::int64_t>& duration_ms) {
    if (!duration_ms) return "N/A";
    // 999 gives "999ms", 1000 gives "1.0s" and 1500 gives "1.5s".
    if (*duration_ms >= 1000) return fmt::format("{:.1f}s", static_cast<double>(*duration_ms) / 1000.0);
    return fmt::format("{}ms", *duration_ms);
}

std::string history_time_text(std::string_view timestamp) { return local_time_text(timestamp, "%Y-%m-%d %H:%M"); }

std::string history_status_text(const std::optional<std::uint16_t>& status) {
    if (!status) return "N/A";
    return fmt::format("{} {}", *status, models::reason_phrase(*status));
}

std::string history_body_size_text(std::size_t bytes) {
    if (bytes <= 1024) return fmt::format("{} B", bytes);
    return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
}

std::string history_stored_size_text(std::size_t stored, std::size_t response_size) {
    // Also takes a stored text larger than the recorded response, for which "part of whole" would
    // make no sense.
    if (stored >= response_size) return history_body_size_text(stored);
    const std::string of = history_body_size_text(response_size);
    const std::string part = history_body_size_text(stored);
    // One unit when both are written in it.
    const auto unit = [](const std::string& t) { return t.substr(t.rfind(' ')); };
    // For 374 and 497 both units are " B", so the first is cut to "374" and the result is "374 of
    // 497 B". The size formatter puts a space before the unit in both its forms, so rfind finds
    // one.
    if (unit(part) == unit(of)) return part.substr(0, part.rfind(' ')) + " of " + of;
    return part + " of " + of;
}

void set_history_detail_text(HistoryPanelState& panel) {
    std::string text;
    // A parsed response wins over the entry's raw text; with neither, the empty text clears what
    // was shown.
    if (panel.selected_response) text = history_body_preview(panel.selected_response->body);
    else if (panel.selected_entry && panel.selected_entry->response_data)
        text = view_text::with_note(view_text::as_received(*panel.selected_entry->response_data));
    panel.detail_text.set_text(std::move(text));
}

std::string history_body_preview(std::string_view body) {
    constexpr std::size_t kShown = 2000;
    // A character takes at least one byte, so 2000 bytes cannot hold more than 2000 characters and
    // need no counting.
    if (body.size() <= kShown) return std::string(body);
    // Cut after 2000 characters, never inside one.
    std::size_t pos = 0, chars = 0;
    while (pos < body.size() && chars < kShown) {
        // Steps over the lead byte, then the inner loop over UTF-8 continuation bytes (10xxxxxx):
        // a two-byte character moves pos by 2 and chars by 1.
        ++pos;
        while (pos < body.size() && (static_cast<unsigned char>(body[pos]) & 0xC0) == 0x80) ++pos;
        ++chars;
    }
    // 1500 two-byte characters are 3000 bytes and get past the early return, yet nothing is cut,
    // so no "..." may follow.
    if (pos >= body.size()) return std::string(body);
    return fmt::format("{}...", body.substr(0, pos));
}

}  // namespace corvane_client::ui::app

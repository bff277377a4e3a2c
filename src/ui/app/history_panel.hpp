// The history panel's state: the rows it lists (newest first), the search
// text and method filter they were listed with, the entry whose stored
// response is shown, and the delete and clear-all confirmations; the
// panel's message type; how a message changes the panel; and the texts the
// panel shows. The database work and the restore into a tab are the
// history handler's (ui/handlers/history), which hands every message here as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/out_of_line.hpp"
#include "models/request.hpp"
#include "persistence/database_history.hpp"
#include "ui/toolkit/editor.hpp"
#include "ui/app/namespaces.hpp"

namespace corvane_client::ui::app {

inline constexpr std::size_t kHistoryListLimit = 200;   // the list at start
inline constexpr std::int64_t kHistoryReloadLimit = 500;  // a reload and an export

// A reload that listed every matching row (fewer than the limit): what it
// was listed with, the database's write mark then, and the ids it found.
// A later search that can only narrow it (more text typed after the same
// text, a filter containing the former one) while nothing was written
// finds its rows within those ids.
struct CompleteHistoryListing {
    std::string search;  // trimmed
    std::string method;
    std::pair<std::int64_t, std::int64_t> write_mark;
    std::optional<persistence::HistoryIdRange> ids;  // none: nothing matched
};

// The rows a reload listed, with the search text and filter as typed and
// the write mark then: the same search again, while nothing was written,
// lists them without asking the database (a method filter switched on and
// off again, a text typed and taken back).
struct RecentHistoryListing {
    std::string search;
    std::string method;
    std::pair<std::int64_t, std::int64_t> write_mark;
    std::vector<persistence::HistorySummary> rows;
};
inline constexpr std::size_t kRecentHistoryListings = 4;

struct HistoryPanelState {
    std::vector<persistence::HistorySummary> rows;
    std::optional<CompleteHistoryListing> complete_listing;
    std::vector<RecentHistoryListing> recent_listings;  // newest first
    std::string search_text;
    std::string method_filter;  // empty: no filter
    std::optional<persistence::HistoryEntry> selected_entry;
    std::optional<models::HttpResponse> selected_response;
    // What the details show of the stored response, wrapped and read-only:
    // the body's first 2000 characters, or the stored text as it came when
    // it is no response record.
    EditorContent detail_text;
    std::optional<std::int32_t> pending_delete;
    bool confirm_clear_all = false;
};

// The panel's message; the variant's order is the tag order.
struct HistoryMessage {
    struct Restore { std::int32_t id = 0; };
    struct RequestDelete { std::int32_t id = 0; };
    struct ConfirmDelete { std::int32_t id = 0; };
    struct CancelDelete {};
    struct RequestClearAll {};
    struct ConfirmClearAll {};
    struct CancelClearAll {};
    struct SearchChanged { std::string text; };
    struct FilterMethod { std::string method; };
    struct Export {};
    struct ShowDetails { std::int32_t id = 0; };
    struct CloseDetails {};
    struct DetailTextAction { EditorAction action; };  // selecting and scrolling in the details' text
    using Value = std::variant<Restore, RequestDelete, ConfirmDelete, CancelDelete, RequestClearAll, ConfirmClearAll,
                               CancelClearAll, SearchChanged, FilterMethod, Export, ShowDetails, CloseDetails,
                               DetailTextAction>;
    Value value;

    CORVANE_CONVERTS_FROM_VALUE(HistoryMessage);
    CORVANE_DECLARE_COPY_MEMBERS(HistoryMessage);  // defined in history_panel.cpp
};

// The panel's part of a message: confirmations, removal of a deleted row,
// emptying after a clear, the search text, the method filter (the same
// name again clears it) and closing the details.
void update_history_view(HistoryPanelState& panel, const HistoryMessage& message);

// The entry first as a list row (its body and auth flags from the stored
// request text); the last row goes only when the list already held 200 or
// more, so a longer list after a reload keeps its length.
void history_list_prepend(HistoryPanelState& panel, const persistence::HistoryEntry& entry);

// The methods of the filter row, in order.
inline constexpr std::string_view kHistoryFilterMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
// Whether a filter button shows as active (its name equals the filter,
// ASCII case ignored).
bool history_filter_active(const HistoryPanelState& panel, std::string_view method);

// "{:.1}s" from 1000 ms on, "{}ms" below, "N/A" without a duration.
std::string history_duration_text(const std::optional<std::int64_t>& duration_ms);
// The Unix seconds as local "%Y-%m-%d %H:%M"; any other text unchanged.
std::string history_time_text(std::string_view timestamp);
// "{code} {reason}" for the 18 known codes, "{code} " for the others,
// "N/A" without a status.
std::string history_status_text(const std::optional<std::uint16_t>& status);
// "{} B" up to 1024 bytes, "{:.1} KB" above.
std::string history_body_size_text(std::size_t bytes);
// The size of a stored body: "374 B" when it is the whole response body,
// "374 of 497 B" (or "50.0 of 120.0 KB", "900 B of 2.0 KB") when the
// stored body is shorter than the response was (cut at the history's
// limit, or written compactly after redaction).
std::string history_stored_size_text(std::size_t stored, std::size_t response_size);
// Fills the details' text from the selected entry: the body preview of its
// response, its raw stored text, or nothing.
void set_history_detail_text(HistoryPanelState& panel);
// The first 2000 characters and "..." when longer.
std::string history_body_preview(std::string_view body);

}  // namespace corvane_client::ui::app

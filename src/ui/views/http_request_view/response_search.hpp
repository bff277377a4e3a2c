// Searching the shown response body: case-insensitive hits as line and
// column and as byte ranges of the body, at most 1000, throttled while the
// user types (a skipped search runs once the typing pauses), and moving
// between hits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "ui/views/namespaces.hpp"

namespace corvane_client::ui::views::http_request_view {

inline constexpr std::size_t kMaxSearchMatches = 1000;
inline constexpr std::chrono::milliseconds kSearchThrottle{150};

// One hit: 1-based line, and 1-based byte column within that line of the
// lower-cased text; and the bytes [start, end) of the searched text itself
// that it covers (what the editor marks).
struct SearchMatch {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const SearchMatch&) const = default;
};

// A searched text lower-cased by the Unicode rules, once for all the
// searches of it (a megabyte of text other than ASCII takes a tenth of a
// second), with the places where its pieces start in both texts: lower-
// casing may change a character's length ("İ" becomes "i̇").
struct LoweredText {
    std::size_t source_size = 0;
    std::string text;
    bool same_offsets = false;  // ASCII: an offset is the same in both texts
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // (source, lowered) starts, ascending
};
LoweredText lower_for_search(std::string_view haystack);

// Non-overlapping hits of the needle in the haystack, both lower-cased by
// the Unicode rules, left to right, at most `limit`. An empty needle finds
// nothing. `lowered` is the haystack's lower_for_search.
std::vector<SearchMatch> find_search_matches(std::string_view haystack, const LoweredText& lowered,
                                             std::string_view needle, std::size_t limit = kMaxSearchMatches);
std::vector<SearchMatch> find_search_matches(std::string_view haystack, std::string_view needle,
                                             std::size_t limit = kMaxSearchMatches);

// The search bar of a response panel.
struct ResponseSearch {
    bool open = false;
    std::string text;
    std::vector<SearchMatch> matches;
    std::size_t current = 0;
    std::optional<std::chrono::steady_clock::time_point> last_search_at;
    // The text the listed hits were found for: they are stale while it is
    // not `text` (a search skipped while the user typed).
    std::string searched;
    // Counts the times a hit became the current one (a search, Next,
    // Previous): the editor scrolls the current hit into view at each.
    std::uint64_t reveals = 0;
    // The searched text lower-cased, until the response area is reset.
    std::shared_ptr<const LoweredText> lowered;
};

// In every function below `body` is the searched text: the pending preview
// text when one waits, else the preview editor's text.

// Recomputes the hits from the start (current hit 0).
void run_search(ResponseSearch& search, std::string_view body);
// A reset of the response area: hits and the lowered text dropped, text and
// bar kept.
void clear_search_matches(ResponseSearch& search);
// Opens (searching at once with the current text) or closes (emptying text
// and hits) the bar.
void toggle_search(ResponseSearch& search, std::string_view body);
// The user typed: searches unless the last search ran less than 150 ms
// before `now` and the new text is not shorter than the number of hits
// listed. True when it searched; a skipped search is due once the typing
// pauses (`search_due`).
bool search_text_changed(ResponseSearch& search, std::string text, std::chrono::steady_clock::time_point now,
                         std::string_view body);
// Searches when the open bar's hits are stale; true when it did.
bool search_due(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now);
// Move to the next or previous hit, wrapping; searches first when no hits
// are listed but a text is, or the listed ones are stale.
void search_next(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now);
void search_previous(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now);
// The current hit, when there is one.
const SearchMatch* current_match(const ResponseSearch& search);

}  // namespace corvane_client::ui::views::http_request_view

// Searching the shown response body: case-insensitive hits as line and
// column, at most 1000, throttled while the user types, and moving between
// hits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_client::ui {

inline constexpr std::size_t kMaxSearchMatches = 1000;
inline constexpr std::chrono::milliseconds kSearchThrottle{150};

// One hit: 1-based line, and 1-based byte column within that line of the
// lower-cased text.
struct SearchMatch {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    bool operator==(const SearchMatch&) const = default;
};

// Non-overlapping hits of the needle in the haystack, both lower-cased by
// the Unicode rules, left to right, at most `limit`. An empty needle finds
// nothing.
std::vector<SearchMatch> find_search_matches(std::string_view haystack, std::string_view needle,
                                             std::size_t limit = kMaxSearchMatches);

// The search bar of a response panel.
struct ResponseSearch {
    bool open = false;
    std::string text;
    std::vector<SearchMatch> matches;
    std::size_t current = 0;
    std::optional<std::chrono::steady_clock::time_point> last_search_at;
};

// In every function below `body` is the searched text: the pending preview
// text when one waits, else the preview editor's text.

// Recomputes the hits from the start (current hit 0).
void run_search(ResponseSearch& search, std::string_view body);
// A reset of the response area: hits dropped, text and bar kept.
void clear_search_matches(ResponseSearch& search);
// Opens (searching at once with the current text) or closes (emptying text
// and hits) the bar.
void toggle_search(ResponseSearch& search, std::string_view body);
// The user typed: searches unless the last search ran less than 150 ms
// before `now` and the new text is not shorter than the number of hits
// listed. True when it searched.
bool search_text_changed(ResponseSearch& search, std::string text, std::chrono::steady_clock::time_point now,
                         std::string_view body);
// Move to the next or previous hit, wrapping; searches first when no hits
// are listed but a text is.
void search_next(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now);
void search_previous(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now);

}  // namespace corvane_client::ui

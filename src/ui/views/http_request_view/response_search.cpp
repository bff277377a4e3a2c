#include "ui/views/http_request_view/response_search.hpp"

#include "common/text.hpp"

namespace corvane_client::ui {

std::vector<SearchMatch> find_search_matches(std::string_view haystack, std::string_view needle, std::size_t limit) {
    std::vector<SearchMatch> out;
    const std::string lowered_needle = text::to_lower(needle);
    if (lowered_needle.empty()) return out;
    const std::string lowered = text::to_lower(haystack);
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    std::size_t counted = 0;  // line breaks counted up to here
    for (std::size_t p = lowered.find(lowered_needle); p != std::string::npos && out.size() < limit;
         p = lowered.find(lowered_needle, p + lowered_needle.size())) {
        for (std::size_t nl = lowered.find('\n', counted); nl != std::string::npos && nl < p;
             nl = lowered.find('\n', nl + 1)) {
            ++line;
            line_start = nl + 1;
            counted = nl + 1;
        }
        out.push_back({line, p - line_start + 1});
    }
    return out;
}

void run_search(ResponseSearch& search, std::string_view body) {
    search.matches = find_search_matches(body, search.text);
    search.current = 0;
}

void clear_search_matches(ResponseSearch& search) {
    search.matches.clear();
    search.current = 0;
}

void toggle_search(ResponseSearch& search, std::string_view body) {
    search.open = !search.open;
    if (!search.open) {
        search.text.clear();
        clear_search_matches(search);
        return;
    }
    search.last_search_at.reset();
    run_search(search, body);
}

bool search_text_changed(ResponseSearch& search, std::string text, std::chrono::steady_clock::time_point now,
                         std::string_view body) {
    search.text = std::move(text);
    const bool recent = search.last_search_at && now - *search.last_search_at < kSearchThrottle;
    if (recent && search.text.size() >= search.matches.size()) return false;
    run_search(search, body);
    search.last_search_at = now;
    return true;
}

namespace {

void search_if_unlisted(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    if (!search.matches.empty() || search.text.empty()) return;
    run_search(search, body);
    search.last_search_at = now;
}

}  // namespace

void search_next(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    search_if_unlisted(search, body, now);
    const std::size_t n = search.matches.size();
    if (n > 0) search.current = (search.current + 1) % n;
}

void search_previous(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    search_if_unlisted(search, body, now);
    const std::size_t n = search.matches.size();
    if (n > 0) search.current = (search.current == 0 ? n : search.current) - 1;
}

}  // namespace corvane_client::ui

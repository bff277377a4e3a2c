/*
 * Finds a needle in a response body by lower-casing both and searching the lowered copy, then maps
 * each hit back to byte offsets of the body. The lowered copy is kept in the search state and
 * reused between searches until a reset drops it or the body's size changes. Typing may skip a
 * search; the listed hits then count as stale, because the text they were found for differs from
 * the typed one, and a later due check or a move to another hit runs it.
 */
#include "ui/views/http_request_view/response_search.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "common/text.hpp"

namespace corvane_client::ui::views::http_request_view {

namespace {

bool ascii_only(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Pieces of about this size are lower-cased one at a time.
constexpr std::size_t kPiece = 16 * 1024;

// The end of the piece that starts at `from`: the first code point start
// (an ASCII byte or a lead byte) at or after from + kPiece.
std::size_t piece_end(std::string_view s, std::size_t from) {
    // Stepping over continuation bytes keeps a character whole for lower-casing: a three-byte
    // character that begins one byte before the limit puts the end two bytes past it.
    std::size_t end = std::min(s.size(), from + kPiece);
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    return end;
}

// Where offsets of the lower-cased text lie in the text itself: from the
// start of the piece an offset falls in, a walk a code point at a time.
// Offsets are asked in ascending order, so a walk goes on from the last
// place when that is nearer.
class OffsetMap {
public:
    OffsetMap(std::string_view original, const LoweredText& lowered) : original_(original), lowered_(lowered) {}

    std::size_t original_offset(std::size_t target) {
        const auto& pieces = lowered_.pieces;
        // Finds the first piece that starts beyond the target in the lowered text; the piece
        // before it holds the target.
        auto after = std::upper_bound(pieces.begin(), pieces.end(), target,
                                      [](std::size_t t, const auto& piece) { return t < piece.second; });
        if (after != pieces.begin()) {
            const auto& piece = *std::prev(after);
            // Jumps to the piece's start when that lies ahead of the walk, or when the target lies
            // behind it, since the walk goes forward only.
            if (piece.second > low_ || target < low_) {
                at_ = piece.first;
                low_ = piece.second;
            }
        }
        // Stops at a character boundary, so a target inside a lowered character maps to that
        // character's end. "İ" has two bytes and lowers to three: a hit on its "i" ends at lowered
        // offset 1, which becomes offset 2 and covers the whole character.
        while (low_ < target && at_ < original_.size()) {
            const std::size_t from = at_;
            const char32_t cp = text::next_code_point(original_, at_);
            const std::size_t length = at_ - from;
            // Bytes that are not UTF-8 stay as they are, and so does the
            // length of ASCII.
            low_ += cp < 0x80 || cp == U'\uFFFD' ? length : lowered_length(original_.substr(from, length), cp);
        }
        return at_;
    }

private:
    std::size_t lowered_length(std::string_view character, char32_t cp) {
        // Each distinct character is lower-cased once per map; later ones reuse the length.
        auto [it, added] = lengths_.try_emplace(cp, 0);
        if (added) it->second = text::to_lower(character).size();
        return it->second;
    }

    std::string_view original_;
    // Held by reference: the lowered text must outlive the map.
    const LoweredText& lowered_;
    std::size_t at_ = 0;   // in the original text
    std::size_t low_ = 0;  // the same place in the lower-cased text
    std::unordered_map<char32_t, std::size_t> lengths_;
};

}  // namespace

LoweredText lower_for_search(std::string_view haystack) {
    LoweredText out;
    out.source_size = haystack.size();
    if (ascii_only(haystack)) {
        out.text = text::ascii_lower(haystack);
        out.same_offsets = true;
        return out;
    }
    // Leaves an eighth of spare room, as lower-casing can lengthen the text.
    out.text.reserve(haystack.size() + haystack.size() / 8);
    for (std::size_t from = 0; from < haystack.size();) {
        const std::size_t end = piece_end(haystack, from);
        // Must come before the append, while the output's size is still this piece's lowered
        // start.
        out.pieces.emplace_back(from, out.text.size());
        out.text += text::to_lower(haystack.substr(from, end - from));
        from = end;
    }
    return out;
}

std::vector<SearchMatch> find_search_matches(std::string_view haystack, std::string_view needle, std::size_t limit) {
    return find_search_matches(haystack, lower_for_search(haystack), needle, limit);
}

std::vector<SearchMatch> find_search_matches(std::string_view haystack, const LoweredText& lowered_text,
                                             std::string_view needle, std::size_t limit) {
    std::vector<SearchMatch> out;
    const std::string lowered_needle = text::to_lower(needle);
    // An empty needle would match everywhere, and the loop below would step by zero.
    if (lowered_needle.empty()) return out;
    const std::string& lowered = lowered_text.text;
    OffsetMap offsets(haystack, lowered_text);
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
        const std::size_t end = p + lowered_needle.size();
        SearchMatch match{line, p - line_start + 1, p, end};
        if (!lowered_text.same_offsets) {
            // Start before end, hit after hit, gives the map its ascending offsets.
            match.start = offsets.original_offset(p);
            match.end = offsets.original_offset(end);
        }
        out.push_back(match);
    }
    return out;
}

void run_search(ResponseSearch& search, std::string_view body) {
    // Reuse is decided by size alone, so a change of body has to go through clear_search_matches.
    if (!search.lowered || search.lowered->source_size != body.size())
        search.lowered = std::make_shared<const LoweredText>(lower_for_search(body));
    search.matches = find_search_matches(body, *search.lowered, search.text);
    search.current = 0;
    search.searched = search.text;
    ++search.reveals;
}

void clear_search_matches(ResponseSearch& search) {
    search.matches.clear();
    search.current = 0;
    search.searched.clear();
    search.lowered.reset();
}

void toggle_search(ResponseSearch& search, std::string_view body) {
    search.open = !search.open;
    if (!search.open) {
        search.text.clear();
        clear_search_matches(search);
        return;
    }
    // Forgetting the last search time lets the first keystroke after opening search at once.
    search.last_search_at.reset();
    run_search(search, body);
}

bool search_text_changed(ResponseSearch& search, std::string text, std::chrono::steady_clock::time_point now,
                         std::string_view body) {
    search.text = std::move(text);
    const bool recent = search.last_search_at && now - *search.last_search_at < kSearchThrottle;
    // A recent search is repeated at once only if the text has fewer bytes than there are hits:
    // three bytes against 40 hits search, against two hits they wait. A skip leaves the time of
    // the last search as it was, so steady typing can't put off the next search forever.
    if (recent && search.text.size() >= search.matches.size()) return false;
    run_search(search, body);
    search.last_search_at = now;
    return true;
}

bool search_due(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    if (!search.open || search.searched == search.text) return false;
    run_search(search, body);
    search.last_search_at = now;
    return true;
}

namespace {

void search_if_unlisted(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    // A text that found nothing is searched again at each move.
    const bool unlisted = search.matches.empty() && !search.text.empty();
    if (!unlisted && search.searched == search.text) return;
    run_search(search, body);
    search.last_search_at = now;
}

}  // namespace

void search_next(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    search_if_unlisted(search, body, now);
    const std::size_t n = search.matches.size();
    if (n == 0) return;
    search.current = (search.current + 1) % n;
    ++search.reveals;
}

void search_previous(ResponseSearch& search, std::string_view body, std::chrono::steady_clock::time_point now) {
    search_if_unlisted(search, body, now);
    const std::size_t n = search.matches.size();
    if (n == 0) return;
    // Hit 0 is replaced by the count before subtracting, so with three hits it goes to 2 and the
    // unsigned index never drops below zero.
    search.current = (search.current == 0 ? n : search.current) - 1;
    ++search.reveals;
}

const SearchMatch* current_match(const ResponseSearch& search) {
    // The pointer goes into the list of hits and is invalid once a search replaces them.
    return search.current < search.matches.size() ? &search.matches[search.current] : nullptr;
}

}  // namespace corvane_client::ui::views::http_request_view

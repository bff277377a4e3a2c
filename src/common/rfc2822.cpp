// The RFC 2822 date-time reader (section 3.3; the obsolete forms of 4.3).
#include "common/rfc2822.hpp"

#include <array>

#include "common/text.hpp"
#include "common/timestamp.hpp"

namespace corvane_client::timestamp {
namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Walks the text from left to right; each reader takes what it reads.
struct DateCursor {
    std::string_view s;
    std::size_t i = 0;

    // FWS (folding white space, CR and LF included); true when any was read.
    bool space() {
        const std::size_t start = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
        return i > start;
    }
    bool at_end() const { return i >= s.size(); }
    bool eat(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // A run of ASCII letters.
    std::string_view word() {
        const std::size_t start = i;
        while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
        return s.substr(start, i - start);
    }
    // Between `min` and `max` decimal digits; how many were read (0 when
    // fewer than `min`).
    std::size_t digits(std::size_t min, std::size_t max, std::int64_t& value) {
        const std::size_t start = i;
        value = 0;
        while (i < s.size() && i - start < max && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
        return i - start < min ? 0 : i - start;
    }
};

template <std::size_t N>
std::optional<std::size_t> index_of_name(const std::array<std::string_view, N>& names, std::string_view word) {
    for (std::size_t k = 0; k < N; ++k)
        if (text::iequals_ascii(names[k], word)) return k;
    return std::nullopt;
}

// The zone's offset in minutes: "+hhmm" / "-hhmm" (section 3.3), or one
// of the obsolete names (section 4.3).
std::optional<int> zone_offset(DateCursor& c) {
    if (c.at_end()) return std::nullopt;
    const char sign = c.s[c.i];
    if (sign == '+' || sign == '-') {
        ++c.i;
        std::int64_t hhmm = 0;
        if (c.digits(4, 4, hhmm) != 4 || hhmm % 100 > 59) return std::nullopt;
        const int minutes = static_cast<int>(hhmm / 100 * 60 + hhmm % 100);
        return sign == '-' ? -minutes : minutes;
    }
    const std::string zone = text::ascii_upper(c.word());
    struct Named {
        std::string_view name;
        int hours;
    };
    static constexpr Named kZones[] = {{"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6},
                                       {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& z : kZones)
        if (z.name == zone) return z.hours * 60;
    // The military letters were defined with the wrong sign; their meaning
    // is unknown, so they all stand for -0000.
    if (zone.size() == 1 && zone[0] != 'J') return 0;
    return std::nullopt;
}

}  // namespace

std::optional<Rfc2822DateTime> parse_rfc2822(std::string_view text) {
    DateCursor c{text};
    Rfc2822DateTime out;
    c.space();
    std::optional<std::size_t> weekday;
    if (const std::size_t save = c.i; !c.word().empty()) {
        c.i = save;
        weekday = index_of_name(kDayNames, c.word());
        if (!weekday) return std::nullopt;
        c.space();
        if (!c.eat(',')) return std::nullopt;
        c.space();
    }
    std::int64_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!c.digits(1, 2, day) || !c.space()) return std::nullopt;
    const auto month = index_of_name(kMonthNames, c.word());
    if (!month || !c.space()) return std::nullopt;
    const std::size_t year_digits = c.digits(2, 4, year);
    if (year_digits == 0 || !c.space()) return std::nullopt;
    if (year_digits == 2) year += year < 50 ? 2000 : 1900;
    else if (year_digits == 3) year += 1900;
    if (c.digits(2, 2, hour) != 2 || hour > 23) return std::nullopt;
    c.space();
    if (!c.eat(':')) return std::nullopt;
    c.space();
    if (c.digits(2, 2, minute) != 2 || minute > 59) return std::nullopt;
    const std::size_t before_seconds = c.i;
    c.space();
    if (c.eat(':')) {
        c.space();
        if (c.digits(2, 2, second) != 2 || second > 60) return std::nullopt;
    } else {
        c.i = before_seconds;
    }
    if (!c.space()) return std::nullopt;
    const auto offset = zone_offset(c);
    if (!offset) return std::nullopt;
    c.space();
    if (!c.at_end()) return std::nullopt;

    out.year = year;
    out.month = static_cast<unsigned>(*month + 1);
    out.day = static_cast<unsigned>(day);
    const auto days = days_from_civil(out.year, out.month, out.day);
    if (!days) return std::nullopt;
    // 1970-01-01 was a Thursday (index 3 counting from Monday).
    if (weekday && static_cast<std::size_t>(((*days % 7) + 7 + 3) % 7) != *weekday) return std::nullopt;
    out.hour = static_cast<unsigned>(hour);
    out.minute = static_cast<unsigned>(minute);
    out.second = static_cast<unsigned>(second);
    out.offset_minutes = *offset;
    out.unix_seconds = *days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{*offset} * 60;
    return out;
}

}  // namespace corvane_client::timestamp

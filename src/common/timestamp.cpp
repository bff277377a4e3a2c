/*
 * Converts between Unix seconds and written dates by way of a day count from 1970-01-01 in the
 * Gregorian calendar. Parsing tries the strict ISO forms, then a looser cookie form; both cut the
 * text into fields and leave range checks and the sum to to_unix. Formatting goes the other way:
 * split rounds a time point down to whole seconds plus nanoseconds, and civil_from_days turns the
 * day count back into a date. Text that cannot be read gives nullopt. The functions share
 * constants but no changing state.
 */
#include "common/timestamp.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "common/text.hpp"

namespace corvane_client::timestamp {
namespace {

using std::chrono::system_clock;

constexpr std::int64_t kSecondsPerDay = 86400;
// At this bound the seconds come to about 3.2e18, which still fits a signed 64-bit number. An
// eleven-digit year stays below it.
constexpr std::int64_t kMaxYear = 100'000'000'000;

// 2000 is a leap year and 1900 is not. The tests compare remainders with zero, so they hold for
// negative years too.
bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, as it indexes the table.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits (at least one) into an unsigned 64-bit number.
std::optional<std::uint64_t> read_digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With v = 1844674407370955161 a last digit of 5 is
        // accepted, giving UINT64_MAX, while 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Digits with an optional leading '+'.
std::optional<std::uint64_t> read_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return read_digits(s);
}

// Digits with an optional sign.
std::optional<std::int64_t> read_signed(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    auto v = read_digits(s);
    // The magnitude is capped at INT64_MAX, so the negation cannot overflow; the text of INT64_MIN
    // is refused.
    if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return negative ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v);
}

std::optional<std::int64_t> to_unix(std::int64_t year, std::uint64_t month, std::uint64_t day, std::uint64_t hour,
                                    std::uint64_t minute, std::uint64_t second) {
    // Checked at 64 bits, before the casts below: a month of 4294967297 would otherwise narrow to
    // 1. Day 31 is only a rough limit here; days_from_civil knows the length of the month. A
    // second of 60 is refused, so a caller that accepts leap seconds must change it first.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    auto days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (!days) return std::nullopt;
    return *days * kSecondsPerDay + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
}

// The ISO 8601 forms: RFC 3339 proper, and the patterns
// "%Y-%m-%dT%H:%M:%S%.f" with or without "%:z".
enum class IsoForm { Rfc3339, PatternWithOffset, PatternWithoutOffset };

// Reads a text from the front by shortening a view of it. A character or digit run that does not
// match is left unread, so the caller can try another choice at the same place.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool done() const { return s_.empty(); }
    bool eat(char c) {
        if (s_.empty() || s_.front() != c) return false;
        s_.remove_prefix(1);
        return true;
    }
    bool eat_any(std::string_view chars, char* which = nullptr) {
        if (s_.empty() || chars.find(s_.front()) == std::string_view::npos) return false;
        if (which) *which = s_.front();
        s_.remove_prefix(1);
        return true;
    }
    // Exactly `n` digits.
    std::optional<std::uint64_t> fixed(std::size_t n) {
        if (s_.size() < n) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i)
            if (!is_digit(s_[i])) return std::nullopt;
        auto v = read_digits(s_.substr(0, n));
        s_.remove_prefix(n);
        return v;
    }
    // A run of digits, at least `min` and at most `max` long.
    std::optional<std::string_view> digits(std::size_t min, std::size_t max) {
        // The whole run is measured first, so one longer than `max` fails instead of being cut: a
        // year of twelve digits is refused, not read as eleven.
        std::size_t n = 0;
        while (n < s_.size() && is_digit(s_[n])) ++n;
        if (n < min || n > max) return std::nullopt;
        const std::string_view run = s_.substr(0, n);
        s_.remove_prefix(n);
        return run;
    }

private:
    std::string_view s_;
};

// Reads the fields strictly from left to right and gives the instant in UTC seconds, or none at
// the first mismatch.
std::optional<std::int64_t> parse_iso(std::string_view text, IsoForm form) {
    Cursor c(text);
    // RFC 3339 years have four digits; the pattern's %Y also takes a sign
    // and more digits.
    std::int64_t year;
    if (form == IsoForm::Rfc3339) {
        auto y = c.fixed(4);
        if (!y) return std::nullopt;
        year = static_cast<std::int64_t>(*y);
    } else {
        // Stays "+" when no sign is written.
        char sign = '+';
        c.eat_any("+-", &sign);
        auto y = c.digits(4, 11);
        if (!y) return std::nullopt;
        // At most eleven digits always fit, so read_digits has a value here.
        year = static_cast<std::int64_t>(*read_digits(*y));
        if (sign == '-') year = -year;
    }
    if (!c.eat('-')) return std::nullopt;
    auto month = c.fixed(2);
    if (!month || !c.eat('-')) return std::nullopt;
    auto day = c.fixed(2);
    if (!day) return std::nullopt;
    if (!c.eat_any(form == IsoForm::Rfc3339 ? "Tt " : "T")) return std::nullopt;
    auto hour = c.fixed(2);
    if (!hour || !c.eat(':')) return std::nullopt;
    auto minute = c.fixed(2);
    if (!minute || !c.eat(':')) return std::nullopt;
    auto second = c.fixed(2);
    if (!second) return std::nullopt;
    // A fraction only moves the instant forward within its second: the
    // whole seconds stay those written.
    if (c.eat('.') && !c.digits(1, SIZE_MAX)) return std::nullopt;

    // Stays 0 for the form without an offset, whose time therefore counts as UTC.
    std::int64_t offset = 0;
    if (form != IsoForm::PatternWithoutOffset) {
        char sign = 0;
        // Only the RFC 3339 form takes "Z"; the pattern with an offset needs a sign and "hh:mm".
        if (form == IsoForm::Rfc3339 && c.eat_any("Zz")) {
            offset = 0;
        } else if (c.eat_any("+-", &sign)) {
            auto oh = c.fixed(2);
            if (!oh || !c.eat(':')) return std::nullopt;
            auto om = c.fixed(2);
            if (!om || *oh > 23 || *om > 59) return std::nullopt;
            offset = static_cast<std::int64_t>(*oh * 3600 + *om * 60);
            if (sign == '-') offset = -offset;
        } else {
            return std::nullopt;
        }
    }
    // Text left over fails the form, so "…12:00:00+02:00" is not accepted by the form without an
    // offset.
    if (!c.done()) return std::nullopt;
    // A leap second (":60") counts as the second it follows.
    if (*second == 60) *second = 59;
    // The change from 60 to 59 has to come first, since to_unix refuses 60; 61 and above still
    // fail.
    auto local = to_unix(year, *month, *day, *hour, *minute, *second);
    if (!local) return std::nullopt;
    // Local time is ahead of UTC when the offset is positive, so the offset is taken away:
    // 12:00:00+02:00 is 10:00:00 UTC.
    return *local - offset;
}

std::optional<unsigned> month_number(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The match is exact in case: "Jan" is found, "JAN" is not.
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (kMonths[i] == name) return i + 1;
    return std::nullopt;
}

// "Fri, 01 Mar 2024 12:00:00 GMT", also with the day, month and year joined
// by '-' as older servers write them ("Thu, 01-Jan-1970 00:00:01 GMT"). A
// year of two digits is 1970..2069 in either form ("Fri, 01 Jan 38" is 2038).
std::optional<std::int64_t> parse_cookie_date(std::string_view text) {
    text = text::trim(text);
    // Whatever stands before the first comma is dropped unread, so a weekday that does not fit the
    // date goes unnoticed.
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos)
        text = text::trim(text.substr(comma + 1));
    std::vector<std::string_view> pieces = text::split_white_space(text);
    // Brings "01-Jan-1970" into the same shape as the spaced form, so that the time is the fourth
    // piece in both.
    if (!pieces.empty() && pieces[0].find('-') != std::string_view::npos) {
        const std::string_view joined = pieces[0];
        const std::size_t d1 = joined.find('-');
        const std::size_t d2 = joined.find('-', d1 + 1);
        // Exactly two hyphens are needed.
        if (d2 == std::string_view::npos || joined.find('-', d2 + 1) != std::string_view::npos) return std::nullopt;
        const std::string_view year_text = joined.substr(d2 + 1);
        // `joined` is a copy of the view into the text, so its parts stay usable after the element
        // is erased.
        pieces.erase(pieces.begin());
        pieces.insert(pieces.begin(), {joined.substr(0, d1), joined.substr(d1 + 1, d2 - d1 - 1), year_text});
    }
    // Pieces after the fourth, such as "GMT", are not read; the time counts as UTC.
    if (pieces.size() < 4) return std::nullopt;

    auto day = read_unsigned(pieces[0]);
    auto month = month_number(pieces[1]);
    auto year = read_signed(pieces[2]);
    if (!day || !month || !year) return std::nullopt;
    // The first character must be a digit, so a signed "+5" is not widened. "70" becomes 1970 and
    // "69" becomes 2069, while "0070" stays the year 70.
    if (pieces[2].size() == 2 && is_digit(pieces[2][0])) *year += *year >= 70 ? 1900 : 2000;

    const std::string_view time = pieces[3];
    const std::size_t c1 = time.find(':');
    // Carries npos on when there is no first colon, so one test covers both; exactly two colons
    // are needed.
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : time.find(':', c1 + 1);
    if (c2 == std::string_view::npos || time.find(':', c2 + 1) != std::string_view::npos) return std::nullopt;
    // The fields need no leading zeros: "1:2:3" is read as 01:02:03.
    auto hour = read_unsigned(time.substr(0, c1));
    auto minute = read_unsigned(time.substr(c1 + 1, c2 - c1 - 1));
    auto second = read_unsigned(time.substr(c2 + 1));
    if (!hour || !minute || !second) return std::nullopt;
    return to_unix(*year, *month, *day, *hour, *minute, *second);
}

struct Split {
    std::int64_t seconds;      // whole Unix seconds, rounded down
    std::uint32_t nanos;       // 0..999,999,999
};

Split split(system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rem = ns % 1'000'000'000;
    // Division rounds toward zero, so times before 1970 need a step down: half a second before the
    // epoch gives -1 seconds and 500,000,000 nanoseconds.
    if (rem < 0) {
        rem += 1'000'000'000;
        --secs;
    }
    return {secs, static_cast<std::uint32_t>(rem)};
}

std::string format_year(std::int64_t year) {
    char buf[32];
    // Years outside 0..9999 carry a sign, which counts in the width of five: 10000 gives "+10000"
    // and -1 gives "-0001".
    if (year >= 0 && year <= 9999)
        std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
    else
        std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(year));
    return buf;
}

// "YYYY-MM-DD<sep>HH:MM:SS"
std::string format_date_time(std::int64_t unix_seconds, char sep) {
    std::int64_t days = unix_seconds / kSecondsPerDay;
    std::int64_t secs = unix_seconds % kSecondsPerDay;
    // Rounds the day down for negative input: -1 becomes day -1 and second 86399, which is
    // 1969-12-31 23:59:59.
    if (secs < 0) {
        secs += kSecondsPerDay;
        --days;
    }
    const CivilDate d = civil_from_days(days);
    char buf[64];
    std::snprintf(buf, sizeof buf, "-%02u-%02u%c%02d:%02d:%02d", d.month, d.day, sep, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return format_year(d.year) + buf;
}

std::string fraction_text(std::uint32_t nanos, SecondsFormat f) {
    int digits = 0;
    switch (f) {
        case SecondsFormat::Secs: return {};
        case SecondsFormat::Millis: digits = 3; break;
        case SecondsFormat::Micros: digits = 6; break;
        case SecondsFormat::Nanos: digits = 9; break;
        case SecondsFormat::Auto:
            if (nanos == 0) return {};
            // Picks the shortest of three, six or nine digits that loses nothing: 120,000,000
            // gives ".120" and 1,000 gives ".000001".
            digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
            break;
    }
    char buf[16];
    // Nine padded digits are written and then cut, not rounded. 999,999,999 in milliseconds is
    // ".999", so no carry into the seconds, which are formatted separately, can arise.
    std::snprintf(buf, sizeof buf, ".%09u", nanos);
    return std::string(buf, 1 + digits);
}

}  // namespace

std::string unix_timestamp_string() {
    const std::int64_t secs = split(system_clock::now()).seconds;
    // A clock set before 1970 gives "0".
    return std::to_string(secs < 0 ? 0 : secs);
}

// Each ISO form must match the whole text, so "2024-03-01T12:00:00" passes the first two and is
// read by the third. Surrounding white space is accepted only by the cookie form.
std::optional<std::int64_t> parse_expiry_timestamp(std::string_view text) {
    if (auto v = parse_iso(text, IsoForm::Rfc3339)) return v;
    if (auto v = parse_iso(text, IsoForm::PatternWithOffset)) return v;
    if (auto v = parse_iso(text, IsoForm::PatternWithoutOffset)) return v;
    return parse_cookie_date(text);
}

// The fraction is dropped by rounding down, also before 1970.
std::string format_sql_utc(system_clock::time_point t) { return format_date_time(split(t).seconds, ' '); }

std::string format_rfc3339(system_clock::time_point t, bool with_fraction) {
    return format_rfc3339_opts(t, with_fraction ? SecondsFormat::Auto : SecondsFormat::Secs, true);
}

std::string format_rfc3339_opts(system_clock::time_point t, SecondsFormat fraction, bool use_z) {
    // Seconds and nanoseconds come from one split, so they belong to the same instant.
    const Split s = split(t);
    return format_date_time(s.seconds, 'T') + fraction_text(s.nanos, fraction) + (use_z ? "Z" : "+00:00");
}

std::optional<std::string> format_rfc3339_unix(std::int64_t unix_seconds, bool use_z) {
    // -262143-01-01T00:00:00Z and +262143-12-31T23:59:59Z
    constexpr std::int64_t kMin = -8334601228800;
    constexpr std::int64_t kMax = 8210298412799;
    // Both bounds are themselves accepted. The check stands here because format_date_time makes
    // none.
    if (unix_seconds < kMin || unix_seconds > kMax) return std::nullopt;
    return format_date_time(unix_seconds, 'T') + (use_z ? "Z" : "+00:00");
}

// Proleptic Gregorian day counting in 400-year eras (146097 days each).
std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // The month is tested before days_in_month uses it as an index; the order of the conditions
    // matters.
    if (year < -kMaxYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month))
        return std::nullopt;
    // Years are counted from March, which puts the leap day at the end of the year, where it
    // shifts no other month.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    // The shift by 399 makes the division round down for negative years: -1 falls in era -1 as its
    // year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    // With March as month 0, (153 * mp + 2) / 5 is the number of days before the month: 31 for
    // April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 and doe
    // 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, without a range check of its own.
CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year of the era. On the last day,
    // 146096, this is 145999 / 365 = 399; without the final term it would be 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: day 30 of the March-based year gives month 0 (March), day 31
    // gives month 1 (April).
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace corvane_client::timestamp

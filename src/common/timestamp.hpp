// Time helpers. UTC only; the local time zone is never used.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_client::timestamp {

// Whole Unix seconds of the system clock in decimal ("0" before 1970).
std::string unix_timestamp_string();
// RFC 3339, the three %Y-%m-%dT%H:%M:%S patterns, or the cookie-date form
// (RFC 6265 delimiters accepted too); seconds since the epoch.
std::optional<std::int64_t> parse_expiry_timestamp(std::string_view text);

// "%Y-%m-%d %H:%M:%S" in UTC.
std::string format_sql_utc(std::chrono::system_clock::time_point t);
// RFC 3339 in UTC with "Z" (fraction only when `with_fraction`: 3, 6 or 9
// digits, the fewest that show every non-zero digit; none when zero).
std::string format_rfc3339(std::chrono::system_clock::time_point t, bool with_fraction = false);

// How `format_rfc3339_opts` writes the fraction of a second.
enum class SecondsFormat { Secs, Millis, Micros, Nanos, Auto };
// RFC 3339 in UTC; the offset written "Z" or "+00:00".
std::string format_rfc3339_opts(std::chrono::system_clock::time_point t, SecondsFormat fraction, bool use_z);
// RFC 3339 of whole Unix seconds (for instants beyond the clock's range,
// e.g. 9999-12-31T23:59:59); years outside 0000..9999 are written with a
// sign (read back by `parse_expiry_timestamp` in the "+00:00" form). None
// when the year lies outside -262143..262143.
std::optional<std::string> format_rfc3339_unix(std::int64_t unix_seconds, bool use_z);

// Days since 1970-01-01 of a proleptic Gregorian date; none when invalid
// (or the year is beyond +-100,000,000,000).
std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day);

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};
// The date of a day count since 1970-01-01.
CivilDate civil_from_days(std::int64_t days);

}  // namespace corvane_client::timestamp

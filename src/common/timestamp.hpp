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
// RFC 3339 in UTC with "Z" (fraction only when `with_fraction`).
std::string format_rfc3339(std::chrono::system_clock::time_point t, bool with_fraction = false);
// Days since 1970-01-01 of a proleptic Gregorian date; none when invalid.
std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace corvane_client::timestamp

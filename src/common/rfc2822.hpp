// The date-time of RFC 2822 (section 3.3, with the obsolete forms of
// section 4.3), the form of mail dates, of HTTP's IMF-fixdate (RFC 9110
// section 5.6.7) and of the usual cookie expiry dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane_client::timestamp {

// A date-time as it was written: the fields in its own zone and the
// zone's offset from UTC.
struct Rfc2822DateTime {
    std::int64_t year = 0;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31, valid for the month
    unsigned hour = 0;    // 0..23
    unsigned minute = 0;  // 0..59
    unsigned second = 0;  // 0..60 (60: a leap second)
    int offset_minutes = 0;
    // The instant in whole seconds since 1970-01-01T00:00:00Z.
    std::int64_t unix_seconds = 0;
};

// Reads `[day-of-week ","] day month year hour ":" minute [":" second] zone`:
// day-of-week and month by their three-letter English names in any ASCII
// case (a day of the week must be the one the date falls on); a year of two
// digits is 2000..2049 for 00..49 and 1950..1999 for 50..99, one of three
// digits counts from 1900; the zone is "+hhmm" / "-hhmm", UT, GMT, the US
// zones (EST, EDT, CST, CDT, MST, MDT, PST, PDT) or a military letter (all
// of which count as -0000, as section 4.3 says; "J" is no zone). White
// space separates the parts and may stand around the colons and after the
// comma; comments are not read. None when the text, all of it, is no such
// date-time.
std::optional<Rfc2822DateTime> parse_rfc2822(std::string_view text);

}  // namespace corvane_client::timestamp

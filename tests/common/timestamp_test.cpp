#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/timestamp.hpp"

namespace ts = corvane_client::timestamp;
using std::chrono::system_clock;

namespace {

constexpr std::int64_t kMarch1Noon = 1709294400;  // 2024-03-01T12:00:00Z

system_clock::time_point at(std::int64_t secs, std::int64_t nanos = 0) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

}  // namespace

TEST(Timestamp, ParseExpiry) {
    struct Case { std::string in; std::optional<std::int64_t> out; };
    const std::vector<Case> cases = {
        // RFC 3339 and the ISO patterns
        {"2024-03-01T12:00:00Z", kMarch1Noon},
        {"2024-03-01T14:00:00+02:00", kMarch1Noon},
        {"2024-03-01T07:30:00-04:30", kMarch1Noon},
        {"2024-03-01t12:00:00z", kMarch1Noon},
        {"2024-03-01 12:00:00Z", kMarch1Noon},
        {"2024-03-01T12:00:00.999+00:00", kMarch1Noon},
        {"2024-03-01T12:00:00.250", kMarch1Noon},
        {"2024-03-01T12:00:00", kMarch1Noon},
        {"1969-12-31T23:59:59.5Z", -1},
        {"2016-12-31T23:59:60Z", 1483228799},
        {"+12024-03-01T12:00:00+00:00", 317278814400},
        {"2024-03-01T12:00:00+0200", std::nullopt},
        {"2024-03-01T12:00:00.Z", std::nullopt},
        {"2024-3-01T12:00:00Z", std::nullopt},
        {"2024-02-30T12:00:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T12:00:00+24:00", std::nullopt},
        {" 2024-03-01T12:00:00Z", std::nullopt},  // the ISO forms are not trimmed
        {"2024-03-01T12:00:00Z ", std::nullopt},
        // cookie dates
        {"Fri, 01 Mar 2024 12:00:00 GMT", kMarch1Noon},
        {"01 Mar 2024 12:00:00", kMarch1Noon},
        {"  Friday ,  01  Mar\t2024 12:00:00 GMT+1 extra ", kMarch1Noon},
        {"+1 Mar +2024 +12:+0:+0", kMarch1Noon},
        {"Thu, 01-Jan-1970 00:00:01 GMT", 1},
        {"Fri, 01-Mar-2024 12:00:00 GMT", kMarch1Noon},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Wed, 01-Jan-69 00:00:00 GMT", 3124224000},
        // a two-digit year is 1970..2069 in the spaced form too
        {"Fri, 01 Jan 38 00:00:00 GMT", 2145916800},
        {"Sun, 06 Nov 94 08:49:37 GMT", 784111777},
        {"01 Jan 69 00:00:00", 3124224000},
        {"01 Jan 0038 00:00:00", -60967987200},  // four digits stay as written
        {"01 Jan +5 00:00:00", -62009366400},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Sat, 01 Jan 1900 00:00:00 GMT", -2208988800},
        {"29 Feb 2024 00:00:00", 1709164800},
        {"01 mar 2024 12:00:00", std::nullopt},
        {"01 MAR 2024 12:00:00", std::nullopt},
        {"31 Feb 2024 00:00:00", std::nullopt},
        {"29 Feb 2023 00:00:00", std::nullopt},
        {"01 Mar 2024 24:00:00", std::nullopt},
        {"01 Mar 2024 12:60:00", std::nullopt},
        {"01 Mar 2024 23:59:60", std::nullopt},  // leap second
        {"01 Mar 2024 12:00", std::nullopt},
        {"01 Mar 2024 12:00:00:00", std::nullopt},
        {"01 Mar 2024", std::nullopt},
        {"-1 Mar 2024 12:00:00", std::nullopt},
        {"01-Mar 2024 12:00:00", std::nullopt},
        {"01 Mar 99999999999999999999 00:00:00", std::nullopt},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ts::parse_expiry_timestamp(c.in), c.out) << c.in;
}

TEST(Timestamp, UnixTimestampString) {
    const std::string now = ts::unix_timestamp_string();
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
    const auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                              system_clock::now().time_since_epoch()).count();
    EXPECT_LE(std::stoll(now), expected);
    EXPECT_GE(std::stoll(now), expected - 5);
}

TEST(Timestamp, Formatting) {
    EXPECT_EQ(ts::format_sql_utc(at(kMarch1Noon, 999'999'999)), "2024-03-01 12:00:00");
    EXPECT_EQ(ts::format_sql_utc(at(-1)), "1969-12-31 23:59:59");
    EXPECT_EQ(ts::format_rfc3339(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339(at(kMarch1Noon, 250'000'000)), "2024-03-01T12:00:00Z");
    EXPECT_EQ(ts::format_rfc3339(at(kMarch1Noon, 250'000'000), true), "2024-03-01T12:00:00.250Z");
    EXPECT_EQ(ts::format_rfc3339(at(kMarch1Noon), true), "2024-03-01T12:00:00Z");
    EXPECT_EQ(ts::format_rfc3339(at(-1, 500'000'000), true), "1969-12-31T23:59:59.500Z");

    using F = ts::SecondsFormat;
    const auto t = at(kMarch1Noon, 120'000);
    EXPECT_EQ(ts::format_rfc3339_opts(t, F::Secs, false), "2024-03-01T12:00:00+00:00");
    EXPECT_EQ(ts::format_rfc3339_opts(t, F::Millis, true), "2024-03-01T12:00:00.000Z");
    EXPECT_EQ(ts::format_rfc3339_opts(t, F::Micros, true), "2024-03-01T12:00:00.000120Z");
    EXPECT_EQ(ts::format_rfc3339_opts(t, F::Nanos, true), "2024-03-01T12:00:00.000120000Z");
    EXPECT_EQ(ts::format_rfc3339_opts(t, F::Auto, false), "2024-03-01T12:00:00.000120+00:00");
    EXPECT_EQ(ts::format_rfc3339_opts(at(0, 7), F::Auto, true), "1970-01-01T00:00:00.000000007Z");

    EXPECT_EQ(ts::format_rfc3339_unix(253402300799, false), "9999-12-31T23:59:59+00:00");
    EXPECT_EQ(ts::format_rfc3339_unix(253402300800, true), "+10000-01-01T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339_unix(-62167219200, true), "0000-01-01T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339_unix(-62167219201, true), "-0001-12-31T23:59:59Z");
    EXPECT_EQ(ts::format_rfc3339_unix(8210298412799, true), "+262143-12-31T23:59:59Z");
    EXPECT_EQ(ts::format_rfc3339_unix(8210298412800, true), std::nullopt);
    EXPECT_EQ(ts::format_rfc3339_unix(-8334601228800, true), "-262143-01-01T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339_unix(-8334601228801, true), std::nullopt);
}

TEST(Timestamp, FormattedTextsReadBack) {
    for (std::int64_t secs : {std::int64_t{0}, std::int64_t{-1}, kMarch1Noon, std::int64_t{253402300799},
                              std::int64_t{253402300800}, std::int64_t{-62167219201}}) {
        EXPECT_EQ(ts::parse_expiry_timestamp(*ts::format_rfc3339_unix(secs, false)), secs) << secs;
    }
    // "Z" is RFC 3339's, whose years have four digits.
    EXPECT_EQ(ts::parse_expiry_timestamp(*ts::format_rfc3339_unix(253402300799, true)), 253402300799);
    EXPECT_EQ(ts::parse_expiry_timestamp(*ts::format_rfc3339_unix(253402300800, true)), std::nullopt);
    const auto t = at(kMarch1Noon, 123'456'789);
    EXPECT_EQ(ts::parse_expiry_timestamp(ts::format_rfc3339(t, true)), kMarch1Noon);
}

TEST(Timestamp, CivilDays) {
    EXPECT_EQ(ts::days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(ts::days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(ts::days_from_civil(2000, 2, 29), 11016);
    EXPECT_EQ(ts::days_from_civil(1900, 2, 29), std::nullopt);
    EXPECT_EQ(ts::days_from_civil(2024, 13, 1), std::nullopt);
    EXPECT_EQ(ts::days_from_civil(2024, 4, 31), std::nullopt);
    EXPECT_EQ(ts::days_from_civil(2024, 1, 0), std::nullopt);
    EXPECT_EQ(ts::days_from_civil(1, 1, 1), -719162);
    EXPECT_EQ(ts::days_from_civil(100'000'000'001, 1, 1), std::nullopt);
    // Every day of four centuries around the epoch maps back to its date.
    for (std::int64_t d = -73048; d < 73048; ++d) {
        const ts::CivilDate c = ts::civil_from_days(d);
        ASSERT_EQ(ts::days_from_civil(c.year, c.month, c.day), d);
    }
    const auto sys = std::chrono::sys_days(std::chrono::year(2024) / 3 / 1);
    EXPECT_EQ(ts::days_from_civil(2024, 3, 1), sys.time_since_epoch().count());
}

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/rfc2822.hpp"

namespace ts = corvane_client::timestamp;

TEST(Rfc2822, DateTimesAndTheirInstants) {
    struct Case {
        std::string text;
        std::int64_t year;
        unsigned month, day, hour, minute, second;
        int offset;
        std::int64_t unix_seconds;
    };
    const Case cases[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", 2015, 10, 21, 7, 28, 0, 0, 1445412480},
        {"21 Oct 2015 07:28 +0200", 2015, 10, 21, 7, 28, 0, 120, 1445405280},
        {"Thu, 1 Jan 70 00:00:00 EST", 1970, 1, 1, 0, 0, 0, -300, 18000},  // two-digit year 50..99: 19xx
        {"Tue, 14 Nov 23 22:13:25 UT", 2023, 11, 14, 22, 13, 25, 0, 1700000005},  // 00..49: 20xx
        {"Fri, 1 Jan 099 00:00:00 GMT", 1999, 1, 1, 0, 0, 0, 0, 915148800},       // three digits: from 1900
        {"mon, 04 mar 2024 10:00:00 -0130", 2024, 3, 4, 10, 0, 0, -90, 1709551800},
        {"Sat, 31 Dec 2016 23:59:60 GMT", 2016, 12, 31, 23, 59, 60, 0, 1483228800},  // a leap second
        // the obsolete spacing, a military zone (all of them -0000)
        {"  Fri ,01 Mar 2024\t12 : 00 : 00 z ", 2024, 3, 1, 12, 0, 0, 0, 1709294400},
        {"Fri, 01 Mar 2024 12:00:00 A", 2024, 3, 1, 12, 0, 0, 0, 1709294400},
        {"Fri, 01 Mar 2024 05:00:00 pdt", 2024, 3, 1, 5, 0, 0, -420, 1709294400},
    };
    for (const auto& c : cases) {
        const auto at = ts::parse_rfc2822(c.text);
        ASSERT_TRUE(at) << c.text;
        EXPECT_EQ(at->year, c.year) << c.text;
        EXPECT_EQ(at->month, c.month) << c.text;
        EXPECT_EQ(at->day, c.day) << c.text;
        EXPECT_EQ(at->hour, c.hour) << c.text;
        EXPECT_EQ(at->minute, c.minute) << c.text;
        EXPECT_EQ(at->second, c.second) << c.text;
        EXPECT_EQ(at->offset_minutes, c.offset) << c.text;
        EXPECT_EQ(at->unix_seconds, c.unix_seconds) << c.text;
    }
}

TEST(Rfc2822, WhatIsNoDateTime) {
    for (const char* text : {
             "",
             "Thu, 21 Oct 2015 07:28:00 GMT",       // the date is a Wednesday
             "Wed 21 Oct 2015 07:28:00 GMT",        // a day of the week needs its comma
             "Wednesday, 21-Oct-15 07:28:00 GMT",   // RFC 850
             "Wed Oct 21 07:28:00 2015",            // asctime
             "Wed, 21-Oct-2015 07:28:00 GMT",
             "21Oct2015 07:28:00 GMT",              // parts run together
             "21 Oct 2015 07:28:00GMT",
             "Sun, 30 Feb 2020 07:28:00 GMT",
             "21 Oct 2015 24:00:00 GMT",
             "21 Oct 2015 07:60 GMT",
             "21 Oct 2015 07:28:61 GMT",
             "21 Oct 2015 7:28:00 GMT",
             "21 Oct 2015 07:28:00",                // no zone
             "21 Oct 2015 07:28:00 J",
             "21 Oct 2015 07:28:00 CET",
             "21 Oct 2015 07:28:00 +0060",
             "21 Oct 2015 07:28:00 +100",
             "21 Oct 2015 07:28:00 GMT junk",
             "21 Oct 2015 07:28:00 GMT (comment)",
             "21 Okt 2015 07:28:00 GMT",
             "21 Oct 20155 07:28:00 GMT",
             "2015-10-21T07:28:00Z",
         })
        EXPECT_FALSE(ts::parse_rfc2822(text)) << text;
}

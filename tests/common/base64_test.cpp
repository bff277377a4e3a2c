/*
 * Checks encoding and decoding in both base64 alphabets against fixed pairs, then the malformed
 * inputs that decoding must refuse.
 */
#include <gtest/gtest.h>

#include "common/base64.hpp"

namespace base64 = corvane_client::base64;

TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
    struct Case { std::string in, standard, url; };
    // The last row tells the alphabets apart: FB FF FE splits into the six-bit values 62, 63, 63,
    // 62.
    const Case cases[] = {
        {"", "", ""},
        {"u:", "dTo=", "dTo"},
        {"f", "Zg==", "Zg"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff\xfe", "+//+", "-__-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64::encode(c.in), c.standard) << c.in;
        EXPECT_EQ(base64::encode_url(c.in), c.url) << c.in;
        EXPECT_EQ(base64::decode(c.standard), c.in) << c.standard;
        EXPECT_EQ(base64::decode_url(c.url), c.in) << c.url;
    }
    EXPECT_EQ(base64::encode("\xfb\xff", base64::Alphabet::UrlSafe, true), "-_8=");
}

TEST(Base64, DecodingIsStrict) {
    // "Zh==" fails because h is 33, binary 100001, whose low four bits belong to no byte and must
    // be zero.
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Z===", "Zg==Zg==", "Zm 9v", "-__-", "Zm9v\n", "A"})
        EXPECT_FALSE(base64::decode(bad).has_value()) << bad;
    EXPECT_FALSE(base64::decode_url("+//+").has_value());
    EXPECT_EQ(base64::decode_url("Zg=="), "f");  // complete padding is accepted too
}

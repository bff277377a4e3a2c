/*
 * Checks the small searches and filters used on header lists and other lists. The searches return
 * a pointer to the matching element inside the list they were given, or null, so a result is good
 * only as long as that list. Header names are compared without regard to ASCII case, while the
 * general list searches are exact. The filters answer true for a header that may stay.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "models/lookups.hpp"

using namespace corvane_client::models;

TEST(Lookups, HeaderSearches) {
    // Two spellings of the same name are present; the first in list order must win, giving "1" and
    // not "2".
    const HeaderList headers = {{"x-token", "1"}, {"X-TOKEN", "2"}, {"Content-Type", "a/b"},
                                {"x-a-rather-long-header-name", "3"}, {"\xc3\x84rger", "4"}};
    ASSERT_NE(find_header_ignore_case(headers, "X-Token"), nullptr);
    EXPECT_EQ(find_header_ignore_case(headers, "X-Token")->second, "1");
    EXPECT_EQ(find_header_ignore_case(headers, "X-A-RATHER-LONG-HEADER-NAME")->second, "3");
    // Same length as the stored name and different in the last letter alone, so a comparison that
    // stops early would be caught.
    EXPECT_EQ(find_header_ignore_case(headers, "x-a-rather-long-header-namf"), nullptr);
    EXPECT_EQ(find_header_ignore_case(headers, "\xc3\xa4rger"), nullptr);  // non-ASCII case differs
    EXPECT_EQ(find_header_ignore_case(headers, "x-token "), nullptr);
    EXPECT_EQ(find_content_type_pair(headers)->second, "a/b");
    EXPECT_TRUE(has_user_agent_header({{"USER-AGENT", "x"}}));
    // Names are not trimmed: a trailing space makes a different header.
    EXPECT_FALSE(has_user_agent_header({{"user-agent ", "x"}}));
    EXPECT_EQ(find_header_ignore_case({}, "a"), nullptr);
    EXPECT_EQ(find_content_type_pair({}), nullptr);
}

TEST(Lookups, HeaderFilters) {
    // Each flag is the expected answer of one filter, false meaning that the filter drops the
    // header. The body filter drops Transfer-Encoding and Content-Encoding too, and the
    // content-length filter also drops Content-Type.
    struct Case { const char* name; bool authorization, body, accept_encoding, content_length; };
    const Case cases[] = {
        {"Authorization", false, true, true, true},
        {"proxy-authorization", true, true, true, true},
        {"Transfer-Encoding", true, false, true, true},
        {"content-language", true, true, true, true},
        {"Content-Type", true, false, true, false},
        {"CONTENT-LENGTH", true, false, true, false},
        {"Content-Encoding", true, false, true, true},
        {"Accept-Encoding", true, true, false, true},
        {"", true, true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_not_authorization_header(c.name), c.authorization) << c.name;
        EXPECT_EQ(is_not_body_header(c.name), c.body) << c.name;
        EXPECT_EQ(is_not_accept_encoding_header(c.name), c.accept_encoding) << c.name;
        EXPECT_EQ(is_not_content_length_header(c.name), c.content_length) << c.name;
    }
}

TEST(Lookups, ListSearches) {
    const std::vector<std::pair<std::string, int>> named = {{"Name", 1}, {"name", 2}, {"name", 3}};
    // Case matters here, so "Name" is passed over and the first exact match, 2, is returned.
    EXPECT_EQ(find_named_entry(named, "name")->second, 2);
    EXPECT_EQ(find_named_entry(named, "nam"), nullptr);
    EXPECT_EQ(find_named_entry(std::vector<std::pair<std::string, int>>{}, "name"), nullptr);

    using Triple = std::tuple<std::string, std::string, std::string>;
    const std::vector<Triple> triples = {{"a", "b", "c"}, {"a", "b", "d"}};
    // The first two parts fit both triples, so the third one decides; comparing addresses proves
    // that the list's own element is returned.
    EXPECT_EQ(find_matching_triple(triples, "a", "b", "d"), &triples[1]);
    EXPECT_EQ(find_matching_triple(triples, "a", "B", "d"), nullptr);

    const std::vector<std::string> available = {"a", "b", "b"};
    const std::vector<std::string> candidates = {"b", "a"};
    // The order of the candidates decides, not that of the available list: "b" is tried first and
    // found at index 1, although "a" stands earlier in the available list.
    EXPECT_EQ(find_first_listed(candidates, available), &available[1]);
    EXPECT_EQ(find_first_listed(std::vector<std::string>{"z"}, available), nullptr);
    EXPECT_EQ(find_first_listed(candidates, std::vector<std::string>{}), nullptr);
}

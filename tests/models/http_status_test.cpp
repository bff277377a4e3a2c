/*
 * Checks that reason_phrase gives the expected text for a table of status codes, and an empty
 * phrase instead of a failure for codes it has no text for, such as 202, 504 and 999.
 */
#include <gtest/gtest.h>

#include "models/http_status.hpp"

namespace {

using corvane_client::models::reason_phrase;

TEST(ReasonPhrase, NamedCodesAndNoneForTheRest) {
    const std::pair<std::uint16_t, std::string_view> cases[] = {
        {200, "OK"},           {204, "No Content"},           {304, "Not Modified"},
        {401, "Unauthorized"}, {405, "Method Not Allowed"},   {422, "Unprocessable Entity"},
        {429, "Too Many Requests"}, {503, "Service Unavailable"},
        // Codes without a phrase here, real or not.
        {0, ""},               {202, ""},                     {418, ""},
        {504, ""},             {999, ""},
    };
    for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

}  // namespace

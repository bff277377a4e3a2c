// Small HAR documents for the import and export tests.
#pragma once

#include <string>
#include <string_view>

namespace corvane_client::test_har {

inline constexpr std::string_view kRequest =
    R"({"method":"GET","url":"http://h/p","httpVersion":"HTTP/1.1","cookies":[],"headers":[],"queryString":[]})";
inline constexpr std::string_view kResponse =
    R"({"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","cookies":[],"headers":[],)"
    R"("content":{"size":0,"mimeType":"text/plain"},"redirectURL":""})";

// One entry object with the given request, response and "time" texts.
std::string entry(std::string_view request, std::string_view response, std::string_view time = "1");
// A whole document whose "entries" array holds `entries` (comma-separated entry objects).
std::string document(std::string_view entries, std::string_view creator_name = "t", std::string_view version = "1.2");
// The text of tests/fixtures/har/{name}.
std::string fixture(std::string_view name);

}  // namespace corvane_client::test_har

// Response preparation of large JSON bodies: 1 MiB (parsed, pretty-printed
// under the 500,000-byte cap, tokenized) and 10 MiB (above the parse limit:
// plain text, cut), each with its redacted history texts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "services/response_preparation.hpp"

using namespace corvane_client;
using Clock = std::chrono::steady_clock;

namespace {

// An object takes 88 characters plus three times the digits of its id, 106 for a six-digit id. The
// margin of 120 therefore keeps the body within `size` for both sizes used here.
std::string json_body(std::size_t size) {
    std::string body = "[";
    std::size_t i = 0;
    while (body.size() + 120 < size) {
        body += "{\"id\":" + std::to_string(i) + ",\"name\":\"customer " + std::to_string(i) +
                "\",\"tags\":[\"a\",\"b\"],\"active\":true,\"balance\":-12.5e2,\"token\":\"t" + std::to_string(i) +
                "\"},";
        ++i;
    }
    // Overwrites the comma after the last object, which needs a `size` of at least 122 so that one
    // object was added.
    body.back() = ']';
    return body;
}

void measure(const char* label, std::size_t size) {
    models::HttpResponse response;
    response.url = "https://api.test/customers?api_key=secret-key-123";
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}, {"Set-Cookie", "sid=abc"}};
    response.body = json_body(size);
    response.size = response.body.size();
    // The first secret occurs in the URL's query and the second in the body, as the name of id 42
    // and the start of the names of 420 to 429.
    const std::vector<std::string> secrets = {"secret-key-123", "customer 42"};
    constexpr int kRounds = 5;
    std::vector<double> ms;
    std::size_t shown = 0;
    for (int r = 0; r < kRounds; ++r) {
        // The worker takes its response by move, so each round gets a new copy, made before the
        // clock starts.
        auto copy = response;
        const auto t = Clock::now();
        auto prepared = services::prepare_response_worker(secrets, std::move(copy), std::nullopt);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        shown = prepared->display_text.size();
    }
    // With five rounds sorted, index 2 is the median and index 0 the best.
    std::sort(ms.begin(), ms.end());
    std::printf("bench_response_preparation: %s JSON body (%zu bytes): median %.1f ms, best %.1f ms; %zu bytes shown\n",
                label, response.body.size(), ms[kRounds / 2], ms[0], shown);
}

}  // namespace

int main() {
    measure("1 MiB", 1u << 20);
    measure("10 MiB", 10u << 20);
    return 0;
}

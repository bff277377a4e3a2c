// Runs a typical post-response test script (three pm.test checks on a JSON
// body) 10,000 times, each run in its own fresh sandbox, and prints the
// time per run.
#include <chrono>
#include <cstdio>

#include "protocols/scripts.hpp"

using namespace corvane_client;

int main() {
    protocols::RequestScripts scripts;
    // All three checks hold for the response below: the status is 200, the id 7 is above 0 and the
    // name contains "Ann".
    scripts.js_post_response = R"(
pm.test("status is 200", () => pm.expect(pm.response.status).toBe(200));
pm.test("has an id", () => pm.expect(pm.response.json.id).toBeGreaterThan(0));
pm.test("name is set", () => pm.expect(pm.response.json.name).toContain("Ann"));
)";
    models::HttpResponse response;
    response.url = "http://api.test/users/7";
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}, {"Content-Length", "96"}};
    response.body = R"({"id": 7, "name": "Ann Example", "email": "ann@example.test", "roles": ["admin", "dev"], "active": true})";
    response.size = response.body.size();

    constexpr int kRuns = 10'000;
    int failures = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        // New variables for each run, so nothing one run stores there can reach the next.
        models::VariableContext vars;
        auto r = protocols::run_post_response_scripts(scripts, response, vars);
        // The error test comes first because the other two read the result. A run that reports
        // fewer than three tests counts as failed too, so a script that stops early is not timed
        // as a success.
        if (!r || r->test_results.size() != 3 || script_failure_summary(*r)) ++failures;
    }
    // The total includes making the variables and checking the result; 2,000,000 us over 10,000
    // runs would print as 200.0 us.
    auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("post-response script, 3 pm.test checks on a JSON body: %d runs, %.1f us per run%s\n", kRuns,
                elapsed / kRuns, failures ? " (FAILURES)" : "");
    return failures == 0 ? 0 : 1;
}

// History table at scale: writing 100,000 rows (through the full-text
// triggers) into a WAL file, then listing and searching them the way the
// history panel does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "persistence/database.hpp"
#include "persistence/database_history.hpp"
#include "ui/handlers/handlers.hpp"
#include "ui/update/update.hpp"

namespace ui = corvane_client::ui;

using namespace corvane_client;
using namespace corvane_client::persistence;
using Clock = std::chrono::steady_clock;

namespace {

// The printed label for the batch insert spells this number out, and the "req-99999" search needs
// the last row to be 99999, so both must change along with it.
constexpr int kRows = 100000;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

[[noreturn]] void die(const AppError& e) {
    std::fprintf(stderr, "bench_history_db: %s\n", e.to_string().c_str());
    std::exit(1);
}

// Hands the whole result back, still wrapped, so callers unwrap it themselves with * or ->. On an
// error it does not return: die ends the process with exit code 1.
template <class R>
auto check(R r) {
    if (!r) die(r.error());
    return r;
}

// A request JSON of about 700 bytes, with a body on every other row and a
// bearer auth on every third.
std::string request_json(int i, const char* method, const std::string& url) {
    // The body is a JSON document inside a JSON string, hence the escaped quotes; doubled braces
    // are fmt's way of writing one. Row 57 is odd and gets "order 57 for warehouse 7", while even
    // rows get a bare null.
    std::string body = i % 2 ? fmt::format(R"("{{\"customer\":\"c{}\",\"items\":[{},{},{}],\"note\":\"order {} for warehouse {}\"}}")",
                                           i, i % 7, i % 11, i % 13, i, i % 50)
                             : "null";
    std::string auth = i % 3 == 0 ? R"({"BearerToken":{"token":"__redacted__"}})" : "null";
    return fmt::format(
        R"({{"auth":{},"body":{},"config":{{"cookie_store":true,"max_redirects":10,"proxy":null,"proxy_url":null,)"
        R"("redirect_policy":"Follow","retry":{{"backoff_ms":1000,"max_retries":0}},"timeout":{{"nanos":0,"secs":30}},)"
        R"("tls":{{"ca_cert_path":null,"client_cert_path":null,"client_key_path":null,"verify_ssl":true}},)"
        R"("user_agent":"Corvane/0.7.0"}},"headers":[["Accept","application/json"],["X-Request-Id","req-{}"]],)"
        R"("method":"{}","multipart_fields":[],"url":"{}"}})",
        auth, body, i, method, url);
}

// The duration uses the same formula, 20 + i % 300, as the duration_ms column of the batch rows,
// so the two agree there. Regions run from 0 to 19, so no other region name starts with
// "region-3".
std::string response_json(int i, int status) {
    return fmt::format(
        R"({{"body":"{{\"id\":{},\"status\":\"processed\",\"region\":\"region-{}\"}}","body_encoding":"Text",)"
        R"("duration":{},"headers":[["content-type","application/json"]],"method":"GET","redirect_chain":[],)"
        R"("size":64,"status":{},"truncated":false,"url":"https://api.example.com/"}})",
        i, i % 20, 20 + i % 300, status);
}

struct Timing {
    std::string what;
    double median_ms;
    std::size_t rows;
};

// Runs the query repeatedly and keeps the median time, so a slow first run hardly shows. At least
// one repeat is required; an odd count such as 21 gives a true middle, index 10. The row count is
// that of the last run.
template <class F>
Timing time_query(std::string what, int repeats, F&& run) {
    std::vector<double> samples;
    std::size_t rows = 0;
    for (int k = 0; k < repeats; ++k) {
        auto t = Clock::now();
        rows = run();
        samples.push_back(ms_since(t));
    }
    std::sort(samples.begin(), samples.end());
    return {std::move(what), samples[samples.size() / 2], rows};
}

}  // namespace

int main() {
    // The process id in the name keeps runs that overlap in separate directories.
    auto dir = std::filesystem::temp_directory_path() / fmt::format("corvane-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    auto path = dir / "corvane.db";
    {
        auto db = check(open_database(path));
        (void)check(init_schema(*db));

        const char* methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
        const char* resources[] = {"users", "orders", "invoices", "products", "sessions", "reports"};
        auto t = Clock::now();
        {
            // The transaction and the prepared statement live in their own block, so the time
            // taken after it includes the commit and their release.
            auto tx = check(Transaction::begin(*db));
            auto stmt = check(db->prepare(
                "INSERT INTO request_history (method, url, status, duration_ms, timestamp, request_data, response_data) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
            for (int i = 0; i < kRows; ++i) {
                const char* method = methods[i % 5];
                std::string url = fmt::format("https://api{}.example.com/v1/{}/{}?page={}", i % 4, resources[i % 6], i,
                                              i % 9);
                int status = i % 17 == 0 ? 500 : 200;
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset comes before the binding in each round.
                stmt->reset();
                (void)check(stmt->bind_all(method, url, status, std::int64_t{20 + i % 300}, "2024-05-01T10:00:00Z",
                                           request_json(i, method, url), response_json(i, status)));
                (void)check(stmt->run());
            }
            (void)check(tx->commit());
        }
        double insert_ms = ms_since(t);

        // One row per transaction, as the history writer does it.
        constexpr int kSingles = 1000;
        t = Clock::now();
        // No transaction is opened here, so SQLite commits each insert by itself. The result is a
        // mean over 1,000 rows, not a median.
        for (int i = 0; i < kSingles; ++i) {
            std::string url = fmt::format("https://single.example.com/{}", i);
            (void)check(db->execute(
                "INSERT INTO request_history (method, url, status, duration_ms, timestamp, request_data, "
                "response_data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                "GET", url, 200, std::int64_t{5}, "2024-05-01T10:00:00Z", request_json(i, "GET", url),
                response_json(i, 200)));
        }
        double single_ms = ms_since(t) / kSingles;

        // The rebuild runs after both insert phases, so it covers 101,000 rows.
        t = Clock::now();
        (void)check(rebuild_history_index(*db));
        double rebuild_ms = ms_since(t);

        std::vector<Timing> timings;
        // Builds the callable for time_query. It stores the two text pointers, not copies, which
        // holds because the callers pass string literals; the database is captured by reference
        // and must outlive the callable.
        auto summaries = [&](const char* search, const char* method, int limit) {
            return [&db, search, method, limit] {
                return check(list_history_summaries(*db, search, method, limit))->size();
            };
        };
        timings.push_back(time_query("newest 200 (start)", 21, summaries("", "", 200)));
        timings.push_back(time_query("newest 500, method filter \"post\"", 21, summaries("", "post", 500)));
        // "invoices" is in the URL of each batch row with i % 6 == 2, which is 16,667 rows, so the
        // limit cuts the result.
        timings.push_back(time_query("search \"invoices\" (common word), limit 500", 21, summaries("invoices", "", 500)));
        // Batch rows with i % 50 == 7 carry this phrase in their body. All of them are odd, so
        // none lacks a body, and there are 2,000.
        timings.push_back(time_query("search \"warehouse 7\" (phrase), limit 500", 21, summaries("warehouse 7", "", 500)));
        timings.push_back(time_query("search \"req-99999\" (one row)", 21, summaries("req-99999", "", 500)));
        // Batch rows with i % 20 == 3 also have i % 5 == 3, so all 5,000 rows of this region are
        // DELETE. The single inserts of the region are GET and fall to the method filter.
        timings.push_back(time_query("search \"region-3\" + method \"delete\"", 21, summaries("region-3", "delete", 500)));
        timings.push_back(time_query("search with no match", 21, summaries("zzzznotthere", "", 500)));

        // This is the size of the main database file alone; in WAL mode, pages not yet
        // checkpointed sit in a separate file beside it.
        auto file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        std::printf("history rows: %d (+%d single inserts), database file %.1f MiB\n", kRows, kSingles, file_mb);
        std::printf("%-48s %10.1f ms  (%.1f us per row)\n", "insert 100,000 rows in one transaction", insert_ms,
                    insert_ms * 1000.0 / kRows);
        std::printf("%-48s %10.3f ms\n", "insert one row per transaction (WAL)", single_ms);
        std::printf("%-48s %10.1f ms\n", "full-text index rebuild", rebuild_ms);
        for (const auto& tm : timings)
            std::printf("%-48s %10.3f ms  (%zu rows, median of 21)\n", tm.what.c_str(), tm.median_ms, tm.rows);

        // The history panel's road: every keystroke of a search is a
        // SearchChanged for the handler, and the reload it schedules (the
        // HistorySearchDue after the 300 ms pause, not timed) lists the
        // rows for the text then current; a method button reloads at once.
        namespace app = corvane_client::ui::app;
        app::AppState state;
        // The handlers get a second connection to the same file, while the first one stays open
        // until the end of the block.
        state.db = std::move(*check(open_database(path)));
        (void)check(use_large_read_cache(state.db));  // as the window's start does
        std::vector<double> samples;
        std::size_t listed = 0;
        auto reload = [&](ui::update::Message m) {
            // The kind of message has to be read before it is moved into update. Only typed text
            // needs the second message, sent here directly, to list its rows; both calls count as
            // one sample.
            const bool typed = std::holds_alternative<ui::update::History>(m) &&
                               std::holds_alternative<corvane_client::ui::app::HistoryMessage::SearchChanged>(
                                   std::get<ui::update::History>(m).message.value);
            auto t0 = Clock::now();
            (void)ui::update::update(state, std::move(m));
            if (typed) (void)ui::update::update(state, ui::update::Message{ui::update::HistorySearchDue{}});
            samples.push_back(ms_since(t0));
            listed += state.history_panel.rows.size();
        };
        using HM = corvane_client::ui::app::HistoryMessage;
        // One round sends 97 prefixes, and for each of the 8 words four method messages and one
        // clearing, which makes 137. Three rounds give 411 samples.
        for (int round = 0; round < 3; ++round) {
            for (std::string word : {"invoices", "warehouse 7", "req-99999", "region-3", "api2.example.com/v1/orders",
                                     "processed", "customer c4242", "zzzznotthere"}) {
                // Types the word one character at a time: "i", "in", "inv" and so on up to the
                // full word.
                for (std::size_t n = 1; n <= word.size(); ++n)
                    reload(ui::update::Message{ui::update::History{HM{HM::SearchChanged{word.substr(0, n)}}}});
                // The full word was the last text sent, so these messages act on top of that
                // search.
                for (const char* method : {"POST", "POST", "DELETE", "DELETE"})
                    reload(ui::update::Message{ui::update::History{HM{HM::FilterMethod{method}}}});
                reload(ui::update::Message{ui::update::History{HM{HM::SearchChanged{""}}}});
            }
        }
        std::sort(samples.begin(), samples.end());
        // Reads a quantile by index, so the samples must already be sorted. With 411 samples, 0.5
        // gives index 205 and 0.95 gives 390; the clamp keeps a q of 1 on the last element.
        auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
        std::printf("%-48s %10.3f ms median, %.3f ms p95, %.3f ms max (%zu searches, %zu rows listed)\n",
                    "history panel search (handler + reload)", at(0.5), at(0.95), samples.back(), samples.size(), listed);
    }
    // Comes after the block, when the statement, the database and the state are gone, so the files
    // are no longer held open by them.
    std::filesystem::remove_all(dir);
    return 0;
}

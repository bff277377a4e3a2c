// What a loopback server received, in the form two runs of one
// collection are compared in: the parts that say what the request is,
// without what each sending tool adds of its own.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.hpp"
#include "support/test_server.hpp"

namespace corvane_test::cli {

// Each tool's own headers (its name, connection handling, caches, its
// request id) and, for multipart bodies, what the boundary changes.
inline bool tool_header(const std::string& lower_name) {
    static const std::vector<std::string> kOwn = {"user-agent", "postman-token", "connection",
                                                  "accept-encoding", "cache-control"};
    return std::find(kOwn.begin(), kOwn.end(), lower_name) != kOwn.end();
}

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// What must be the same: method, path and query, the headers other than
// the tools' own, and the body; a multipart body part by part, whatever
// the boundary.
struct Delivered {
    std::string method, target, body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool operator==(const Delivered&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Delivered& d) {
    os << d.method << " " << d.target << "\n";
    for (const auto& [n, v] : d.headers) os << "  " << n << ": " << v << "\n";
    return os << "  body: " << d.body;
}

inline Delivered delivered(const corvane_test::TestRequest& r) {
    Delivered d{r.method, r.target, r.body, {}};
    const std::string type = r.header("Content-Type").value_or("");
    const bool multipart = type.rfind("multipart/form-data", 0) == 0;
    for (const auto& [name, value] : r.headers) {
        const std::string n = lower(name);
        if (tool_header(n)) continue;
        if (multipart && (n == "content-type" || n == "content-length")) continue;
        d.headers.emplace_back(n, value);
    }
    std::sort(d.headers.begin(), d.headers.end());
    if (multipart) {
        // The parts between the boundary lines, in order.
        const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
        std::string parts;
        for (std::size_t at = r.body.find(boundary); at != std::string::npos;) {
            const std::size_t start = at + boundary.size();
            const std::size_t next = r.body.find(boundary, start);
            if (next == std::string::npos) break;
            parts += "[" + r.body.substr(start, next - start) + "]";
            at = next;
        }
        d.body = parts;
    }
    return d;
}

inline std::map<std::string, Delivered> by_path(const std::vector<corvane_test::TestRequest>& requests) {
    std::map<std::string, Delivered> out;
    for (const auto& r : requests) out.emplace(r.target.substr(0, r.target.find('?')), delivered(r));
    return out;
}

// Runs `corvane collection` on the named collection; the requests the
// server got meanwhile.
inline std::vector<corvane_test::TestRequest> corvane_run(const Sandbox& box, const corvane_test::TestServer& server, const std::string& name) {
    const std::size_t before = server.request_count();
    const Outcome run = box.run_tagged("collection", {"collection", "--name", name});
    EXPECT_EQ(run.status, 0) << run;
    auto all = server.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

}  // namespace corvane_test::cli

// The record of one request sent from the command line, with credentials
// taken out, and how it is printed in the three output formats.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.hpp"
#include "common/json.hpp"
#include "models/request.hpp"

namespace corvane_client::cli {

using NamedPairs = std::vector<std::pair<std::string, std::string>>;

struct CliRequestSummary {
    std::string method;
    std::string url;
    NamedPairs headers;
    std::optional<std::string> body;
};

struct CliResponseSummary {
    std::uint16_t status = 0;
    NamedPairs headers;
    std::string body;
    std::uint64_t size = 0;
    bool truncated = false;
    models::BodyEncoding body_encoding = models::BodyEncoding::Text;
};

struct CliRunResult {
    bool success = false;
    CliRequestSummary request;
    std::optional<CliResponseSummary> response;
    std::optional<std::string> error;
    std::uint64_t duration_ms = 0;
};

// Where the commands write: results and reports to `out`, progress,
// summaries, warnings and per-request errors to `err`.
struct CliOutput {
    std::ostream& out;
    std::ostream& err;
};

// The record of a request as sent and its response, every text redacted and
// scrubbed of the secret values.
CliRunResult cli_run_result(const models::HttpRequest& request, const models::HttpResponse& response,
                            std::span<const std::string> secrets);
// The same, the request's body moved into the record where it needs no
// scrubbing, and the response's body where nothing is taken out of it.
CliRunResult cli_run_result(models::HttpRequest&& request, models::HttpResponse&& response,
                            std::span<const std::string> secrets);
void print_run_result(const CliRunResult& result, OutputFormat format, CliOutput& output);
// Why the request counts as failed; none when it passed.
std::optional<std::string> cli_failure_message(const CliRunResult& result);

// The record as a JSON object: members in field order, or (for reports)
// in ascending byte order.
enum class MemberOrder { Fields, Sorted };
void write_run_result(json::Writer& w, const CliRunResult& result, MemberOrder order);

}  // namespace corvane_client::cli

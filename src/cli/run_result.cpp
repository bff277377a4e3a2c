/*
 * Turns a request and its response into a redacted record, then prints that record as text, JSON
 * or CSV. Redaction happens once, while the record is built, so the printing code works on the
 * cleaned copy and needs no secrets. Callers may still change success and error afterwards, and
 * cli_failure_message reads the final state to decide whether the command failed. The JSON writers
 * share one helper that pairs a list of member names with a callback choosing the value by index.
 */
#include "cli/run_result.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <string_view>

#include "cli/terminal_text.hpp"
#include "models/request_secrets.hpp"

namespace corvane_client::cli {

CliRunResult cli_run_result(const models::HttpRequest& request, const models::HttpResponse& response,
                            std::span<const std::string> secrets) {
    // Copies both arguments and hands the copies to the moving overload, so the caller's request
    // and response stay whole.
    return cli_run_result(models::HttpRequest(request), models::HttpResponse(response), secrets);
}

CliRunResult cli_run_result(models::HttpRequest&& request, models::HttpResponse&& response,
                            std::span<const std::string> secrets) {
    CliRunResult r;
    // Only 200 to 299 passes, so a redirect status such as 302 left as the final response counts
    // as a failure.
    r.success = response.status >= 200 && response.status <= 299;
    r.request.method = std::string(models::http_method_name(request.method));
    r.request.url = redact::redact_sent_url(request.url, secrets);
    r.request.headers = models::redact_header_pairs(request.headers, request, secrets);
    // Without secrets the body moves over: it may be hundreds of megabytes.
    if (request.body)
        r.request.body = secrets.empty() ? std::move(*request.body) : redact::scrub_secret_values(*request.body, secrets);

    CliResponseSummary s;
    s.status = response.status;
    s.headers = models::redact_header_pairs(response.headers, request, secrets);
    // The encoding is passed along because a Base64 body does not show its text directly.
    s.body = redact::sanitize_owned_body_text(std::move(response.body),
                                              response.body_encoding == models::BodyEncoding::Base64, secrets);
    // This is the size the response reports, not the length of s.body, which can differ after
    // redaction or in Base64.
    s.size = response.size;
    s.truncated = response.truncated;
    s.body_encoding = response.body_encoding;
    r.response = std::move(s);
    // Whole milliseconds, with the rest cut off: 2 s and 345,678,901 ns give 2000 + 345 = 2345.
    r.duration_ms = response.duration.secs * 1000 + response.duration.nanos / 1'000'000;
    return r;
}

// Success is tested first, so an error text counts only in a failed record. That text wins over
// the status; without either a text or a response, a general message is used.
std::optional<std::string> cli_failure_message(const CliRunResult& result) {
    if (result.success) return std::nullopt;
    if (result.error) return *result.error;
    if (!result.response) return std::string("Request failed");
    return "HTTP " + std::to_string(result.response->status);
}

namespace {

// An object's members: `names` in field order, member i written by
// `write_value(w, i)`; in field order or sorted by name.
template <std::size_t N, class WriteValue>
void write_members(json::Writer& w, const std::array<std::string_view, N>& names, MemberOrder order,
                   const WriteValue& write_value) {
    // The indexes are sorted and not the names, so write_value still gets the field position. For
    // method, url, headers, body the sorted order is 3, 2, 0, 1: body, headers, method, url.
    std::array<std::size_t, N> at{};
    for (std::size_t i = 0; i < N; ++i) at[i] = i;
    if (order == MemberOrder::Sorted)
        std::sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    w.begin_object();
    for (const std::size_t i : at) {
        w.key(names[i]);
        // The callback must write exactly one value, or the key just written is left without its
        // pair.
        write_value(w, i);
    }
    w.end_object();
}

const char* encoding_name(models::BodyEncoding e) { return e == models::BodyEncoding::Base64 ? "Base64" : "Text"; }

void write_request(json::Writer& w, const CliRequestSummary& r, MemberOrder order) {
    static constexpr std::array<std::string_view, 4> kNames = {"method", "url", "headers", "body"};
    // The case numbers are positions in kNames, and default stands for the last one. A new or
    // moved name needs its case changed with it, or values end up under the wrong keys.
    write_members(w, kNames, order, [&r](json::Writer& out, std::size_t i) {
        switch (i) {
            case 0: json::write(out, r.method); break;
            case 1: json::write(out, r.url); break;
            case 2: json::write(out, r.headers); break;
            default: json::write(out, r.body); break;
        }
    });
}

void write_response(json::Writer& w, const CliResponseSummary& r, MemberOrder order) {
    // Sorted, these come out as body, body_encoding, headers, size, status, truncated.
    static constexpr std::array<std::string_view, 6> kNames = {"status", "headers",   "body",
                                                               "size",   "truncated", "body_encoding"};
    write_members(w, kNames, order, [&r](json::Writer& out, std::size_t i) {
        switch (i) {
            case 0: out.uinteger(r.status); break;
            case 1: json::write(out, r.headers); break;
            case 2: json::write(out, r.body); break;
            case 3: out.uinteger(r.size); break;
            case 4: out.boolean(r.truncated); break;
            default: out.string(encoding_name(r.body_encoding)); break;
        }
    });
}

}  // namespace

// The order is handed down to the request and response objects too, so a sorted record is sorted
// at each of these levels.
void write_run_result(json::Writer& w, const CliRunResult& result, MemberOrder order) {
    static constexpr std::array<std::string_view, 5> kNames = {"success", "request", "response", "error",
                                                               "duration_ms"};
    write_members(w, kNames, order, [&](json::Writer& out, std::size_t i) {
        switch (i) {
            case 0: out.boolean(result.success); break;
            case 1: write_request(out, result.request, order); break;
            case 2:
                if (result.response) {
                    write_response(out, *result.response, order);
                } else {
                    // The member stays present as null, so readers find the same keys whether or
                    // not a response came.
                    out.null();
                }
                break;
            case 3: json::write(out, result.error); break;
            default: out.uinteger(result.duration_ms); break;
        }
    });
}

// Without a response, text and CSV leave standard output empty and put the error, if there is one,
// on the error stream. JSON writes the full record to standard output either way.
void print_run_result(const CliRunResult& result, OutputFormat format, CliOutput& output) {
    switch (format) {
        case OutputFormat::Text: {
            if (!result.response) {
                if (result.error) output.err << ("Error: " + terminal_line(*result.error) + "\n") << std::flush;
                return;
            }
            const auto& r = *result.response;
            std::ostream& out = output.out;
            out << "Status: " << r.status << "\n";
            out << "Size: " << r.size << " bytes\n";
            out << "Duration: " << result.duration_ms << "ms\n";
            out << "\nHeaders:\n";
            for (const auto& [name, value] : r.headers) out << "  " << name << ": " << value << "\n";
            // The notice comes before the body, so it is not taken for part of the received text.
            if (r.truncated) out << "Response body truncated at the configured limit.\n";
            out << "\nBody:\n" << r.body << "\n" << std::flush;
            return;
        }
        case OutputFormat::Json: {
            json::Writer w(2);
            // Field order suits a single record; the sorted order is for reports.
            write_run_result(w, result, MemberOrder::Fields);
            output.out << w.text() << "\n" << std::flush;
            return;
        }
        case OutputFormat::Csv: {
            if (!result.response) {
                if (result.error) output.err << ("error: " + terminal_line(*result.error) + "\n") << std::flush;
                return;
            }
            const auto& r = *result.response;
            // A header line and one row, such as 200,12,34 for status 200, 12 bytes and 34 ms. The
            // body follows after an empty line as plain text, outside the table and without CSV
            // quoting.
            output.out << "status,body_size,duration_ms\n"
                       << r.status << "," << r.size << "," << result.duration_ms << "\n"
                       << "\n"
                       << r.body << "\n"
                       << std::flush;
            return;
        }
    }
}

}  // namespace corvane_client::cli

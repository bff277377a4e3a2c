#include "cli/run_result.hpp"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>

#include "models/request_secrets.hpp"

namespace corvane_client::cli {

CliRunResult cli_run_result(const models::HttpRequest& request, const models::HttpResponse& response,
                            std::span<const std::string> secrets) {
    CliRunResult r;
    r.success = response.status >= 200 && response.status <= 299;
    r.request.method = std::string(models::http_method_name(request.method));
    r.request.url = redact::scrub_secret_values(redact::redact_url(request.url, false), secrets);
    r.request.headers = models::redact_header_pairs(request.headers, request, secrets);
    if (request.body) r.request.body = redact::scrub_secret_values(*request.body, secrets);

    CliResponseSummary s;
    s.status = response.status;
    s.headers = models::redact_header_pairs(response.headers, request, secrets);
    s.body = redact::sanitize_body_text(response.body, response.body_encoding == models::BodyEncoding::Base64,
                                             secrets);
    s.size = response.size;
    s.truncated = response.truncated;
    s.body_encoding = response.body_encoding;
    r.response = std::move(s);
    r.duration_ms = response.duration.secs * 1000 + response.duration.nanos / 1'000'000;
    return r;
}

std::optional<std::string> cli_failure_message(const CliRunResult& result) {
    if (result.success) return std::nullopt;
    if (result.error) return *result.error;
    if (!result.response) return std::string("Request failed");
    return "HTTP " + std::to_string(result.response->status);
}

namespace {

// An object's members, each written by its own function; in field order
// or sorted by name.
using Member = std::pair<std::string_view, std::function<void(json::Writer&)>>;

void write_members(json::Writer& w, std::vector<Member> members, MemberOrder order) {
    if (order == MemberOrder::Sorted)
        std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
    w.begin_object();
    for (const auto& [name, write_value] : members) {
        w.key(name);
        write_value(w);
    }
    w.end_object();
}

template <class T>
std::function<void(json::Writer&)> value_of(const T& value) {
    return [&value](json::Writer& w) { json::write(w, value); };
}

const char* encoding_name(models::BodyEncoding e) { return e == models::BodyEncoding::Base64 ? "Base64" : "Text"; }

void write_request(json::Writer& w, const CliRequestSummary& r, MemberOrder order) {
    write_members(w,
                  {{"method", value_of(r.method)},
                   {"url", value_of(r.url)},
                   {"headers", value_of(r.headers)},
                   {"body", value_of(r.body)}},
                  order);
}

void write_response(json::Writer& w, const CliResponseSummary& r, MemberOrder order) {
    write_members(w,
                  {{"status", [&r](json::Writer& out) { out.uinteger(r.status); }},
                   {"headers", value_of(r.headers)},
                   {"body", value_of(r.body)},
                   {"size", [&r](json::Writer& out) { out.uinteger(r.size); }},
                   {"truncated", [&r](json::Writer& out) { out.boolean(r.truncated); }},
                   {"body_encoding", [&r](json::Writer& out) { out.string(encoding_name(r.body_encoding)); }}},
                  order);
}

}  // namespace

void write_run_result(json::Writer& w, const CliRunResult& result, MemberOrder order) {
    write_members(w,
                  {{"success", [&result](json::Writer& out) { out.boolean(result.success); }},
                   {"request", [&](json::Writer& out) { write_request(out, result.request, order); }},
                   {"response",
                    [&](json::Writer& out) {
                        if (result.response) {
                            write_response(out, *result.response, order);
                        } else {
                            out.null();
                        }
                    }},
                   {"error", value_of(result.error)},
                   {"duration_ms", [&result](json::Writer& out) { out.uinteger(result.duration_ms); }}},
                  order);
}

void print_run_result(const CliRunResult& result, OutputFormat format, CliOutput& output) {
    switch (format) {
        case OutputFormat::Text: {
            if (!result.response) {
                if (result.error) output.err << ("Error: " + *result.error + "\n") << std::flush;
                return;
            }
            const auto& r = *result.response;
            std::ostream& out = output.out;
            out << "Status: " << r.status << "\n";
            out << "Size: " << r.size << " bytes\n";
            out << "Duration: " << result.duration_ms << "ms\n";
            out << "\nHeaders:\n";
            for (const auto& [name, value] : r.headers) out << "  " << name << ": " << value << "\n";
            if (r.truncated) out << "Response body truncated at the configured limit.\n";
            out << "\nBody:\n" << r.body << "\n" << std::flush;
            return;
        }
        case OutputFormat::Json: {
            json::Writer w(2);
            write_run_result(w, result, MemberOrder::Fields);
            output.out << w.text() << "\n" << std::flush;
            return;
        }
        case OutputFormat::Csv: {
            if (!result.response) {
                if (result.error) output.err << ("error: " + *result.error + "\n") << std::flush;
                return;
            }
            const auto& r = *result.response;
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

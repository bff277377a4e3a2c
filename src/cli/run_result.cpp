#include "cli/run_result.hpp"

#include <ostream>

#include "persistence/redact.hpp"

namespace corvane_client::cli {

CliRunResult cli_run_result(const models::HttpRequest& request, const models::HttpResponse& response,
                            std::span<const std::string> secrets) {
    CliRunResult r;
    r.success = response.status >= 200 && response.status <= 299;
    r.request.method = std::string(models::http_method_name(request.method));
    r.request.url = persistence::scrub_secret_values(persistence::redact_url(request.url, false), secrets);
    r.request.headers = persistence::redact_header_pairs(request.headers, request, secrets);
    if (request.body) r.request.body = persistence::scrub_secret_values(*request.body, secrets);

    CliResponseSummary s;
    s.status = response.status;
    s.headers = persistence::redact_header_pairs(response.headers, request, secrets);
    s.body = persistence::sanitize_body_text(response.body, response.body_encoding == models::BodyEncoding::Base64,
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

void write_pairs(json::Writer& w, const NamedPairs& pairs) {
    w.begin_array();
    for (const auto& [name, value] : pairs) w.begin_array().string(name).string(value).end_array();
    w.end_array();
}

void write_optional(json::Writer& w, const std::optional<std::string>& text) {
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

void write_request(json::Writer& w, const CliRequestSummary& r, MemberOrder order) {
    w.begin_object();
    if (order == MemberOrder::Fields) {
        w.key("method").string(r.method);
        w.key("url").string(r.url);
        w.key("headers");
        write_pairs(w, r.headers);
        w.key("body");
        write_optional(w, r.body);
    } else {
        w.key("body");
        write_optional(w, r.body);
        w.key("headers");
        write_pairs(w, r.headers);
        w.key("method").string(r.method);
        w.key("url").string(r.url);
    }
    w.end_object();
}

const char* encoding_name(models::BodyEncoding e) { return e == models::BodyEncoding::Base64 ? "Base64" : "Text"; }

void write_response(json::Writer& w, const CliResponseSummary& r, MemberOrder order) {
    w.begin_object();
    if (order == MemberOrder::Fields) {
        w.key("status").uinteger(r.status);
        w.key("headers");
        write_pairs(w, r.headers);
        w.key("body").string(r.body);
        w.key("size").uinteger(r.size);
        w.key("truncated").boolean(r.truncated);
        w.key("body_encoding").string(encoding_name(r.body_encoding));
    } else {
        w.key("body").string(r.body);
        w.key("body_encoding").string(encoding_name(r.body_encoding));
        w.key("headers");
        write_pairs(w, r.headers);
        w.key("size").uinteger(r.size);
        w.key("status").uinteger(r.status);
        w.key("truncated").boolean(r.truncated);
    }
    w.end_object();
}

void write_response_member(json::Writer& w, const CliRunResult& result, MemberOrder order) {
    w.key("response");
    if (result.response) {
        write_response(w, *result.response, order);
    } else {
        w.null();
    }
}

}  // namespace

void write_run_result(json::Writer& w, const CliRunResult& result, MemberOrder order) {
    w.begin_object();
    if (order == MemberOrder::Fields) {
        w.key("success").boolean(result.success);
        w.key("request");
        write_request(w, result.request, order);
        write_response_member(w, result, order);
        w.key("error");
        write_optional(w, result.error);
        w.key("duration_ms").uinteger(result.duration_ms);
    } else {
        w.key("duration_ms").uinteger(result.duration_ms);
        w.key("error");
        write_optional(w, result.error);
        w.key("request");
        write_request(w, result.request, order);
        write_response_member(w, result, order);
        w.key("success").boolean(result.success);
    }
    w.end_object();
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

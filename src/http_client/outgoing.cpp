// Turning the working request into the request of one hop: method, URL,
// time-out, user agent, headers (credentials left out across origins), the
// jar's Cookie header and the body.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "common/http_syntax.hpp"
#include "common/text.hpp"
#include "http_client/engine.hpp"
#include "models/lookups.hpp"
#include "common/redact.hpp"

namespace corvane_client::http_client {

namespace {

HttpTransportError rejection(std::string message) {
    return HttpTransportError{detail::kRejectedRequestCode, "builder error: " + std::move(message)};
}

std::string part_filename(const models::MultipartValue::File& f) {
    if (f.filename) return *f.filename;
    std::string last = std::filesystem::path(f.path).filename().string();
    if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last)) return "file";
    return last;
}

AppResult<std::shared_ptr<std::FILE>> open_part_file(const std::string& path) {
    auto fail = [&](int e) {
        return err(AppError::http("Failed to open file " + text::to_valid_utf8(path) + ": " +
                                  std::error_code(e, std::system_category()).message()));
    };
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return fail(errno);
    struct stat st {};
    if (::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return fail(EISDIR);
    }
    return std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); });
}

// The Basic credentials that the user information of the send's URL
// stands for ("http://user:pa%40ss@host/" gives "user:pa@ss"), unless the
// request brings its own: an Authorization header, or a Digest auth that
// answers challenges with its own user.
std::optional<std::string> url_basic_credentials(const models::HttpRequest& working, std::string_view initial_url) {
    if (models::find_header_ignore_case(working.headers, "authorization")) return std::nullopt;
    if (working.auth && working.auth->get<models::Auth::Digest>()) return std::nullopt;
    return url::user_info_basic_credentials(initial_url);
}

}  // namespace

bool is_valid_header_name(std::string_view name) { return http_syntax::is_token(name); }

bool is_valid_header_value(std::string_view value) { return http_syntax::is_field_value(value); }

bool is_valid_method(std::string_view method) { return is_valid_header_name(method); }

bool is_body_framing_header(std::string_view name) {
    return text::iequals_ascii(name, "content-length") || text::iequals_ascii(name, "transfer-encoding");
}

namespace {

bool is_http2_connection_header(std::string_view name) {
    for (std::string_view own : {"connection", "keep-alive", "proxy-connection", "upgrade"})
        if (text::iequals_ascii(name, own)) return true;
    return false;
}

// A TE value that lists "trailers" (the one value HTTP/2 allows).
bool lists_trailers(std::string_view value) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = value.substr(0, comma);
        if (text::iequals_ascii(text::trim(item.substr(0, item.find(';'))), "trailers")) return true;
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return false;
}

}  // namespace

HeaderPairs sent_request_headers(HeaderPairs headers, std::string_view http_version,
                                 std::vector<UnsentHeader>& unsent) {
    const bool http2 = http_version == "2";
    bool host_seen = false;
    std::erase_if(headers, [&](std::pair<std::string, std::string>& header) {
        const std::string& name = header.first;
        if (is_body_framing_header(name)) {
            unsent.push_back({name, "is not sent: it is set from the body"});
            return true;
        }
        if (text::iequals_ascii(name, "host")) {
            if (!host_seen) {
                host_seen = true;
                return false;
            }
            unsent.push_back({name, "is not sent: only the first Host header is"});
            return true;
        }
        if (!http2) return false;
        if (is_http2_connection_header(name)) {
            unsent.push_back({name, "is not sent: HTTP/2 has no connection-specific headers"});
            return true;
        }
        if (text::iequals_ascii(name, "te")) {
            if (!lists_trailers(header.second)) {
                unsent.push_back({name, "is not sent: over HTTP/2 its only value is \"trailers\""});
                return true;
            }
            if (header.second != "trailers") {
                unsent.push_back({name, "is sent as \"trailers\": over HTTP/2 its only value"});
                header.second = "trailers";
            }
        }
        return false;
    });
    return headers;
}

bool is_same_origin(std::string_view a, std::string_view b) {
    auto ua = url::Url::parse(a);
    auto ub = url::Url::parse(b);
    if (!ua || !ub) return false;
    return ua->scheme() == ub->scheme() && ua->host() == ub->host() && ua->port_or_default() == ub->port_or_default();
}

AppResult<detail::OutgoingRequest> build_outgoing_request(const HttpClient& client, const models::HttpRequest& working,
                                                          std::string_view current_url, std::string_view initial_url,
                                                          const cookie::SharedJar& jar, SharedBody body) {
    (void)client;
    detail::OutgoingRequest out;
    auto reject = [&](std::string message) {
        if (!out.rejection) out.rejection = rejection(std::move(message));
    };

    // 1. Method.
    out.method = std::string(models::http_method_name(working.method));
    if (!is_valid_method(out.method)) return err(AppError::http("invalid HTTP method"));

    // 2. URL: curl gets it without user-info (the credentials go out as a
    // header of our own, below) and without fragment.
    out.hidden_texts = {std::string(current_url), std::string(initial_url)};
    auto parsed = url::Url::parse(current_url);
    if (!parsed) {
        reject(url_parse_error_message(parsed.error()));
    } else if (parsed->scheme() != "http" && parsed->scheme() != "https") {
        reject("URL scheme is not allowed");
    } else {
        out.url = parsed->request_url();
        // libcurl takes no longer text (it would report "No URL set").
        constexpr std::size_t kLongestUrl = 8'000'000;
        if (out.url.size() > kLongestUrl)
            reject("URL is too long: " + std::to_string(out.url.size()) + " bytes, at most " +
                   std::to_string(kLongestUrl));
        out.hidden_texts.push_back(parsed->serialize());
        out.hidden_texts.push_back(out.url);
    }
    // Longest first, so that no shorter one leaves a piece of a longer one.
    std::sort(out.hidden_texts.begin(), out.hidden_texts.end(),
              [](const std::string& x, const std::string& y) { return x.size() > y.size(); });

    // 3. Time-out for this request alone.
    const auto ms = working.config.timeout.as_millis();
    out.timeout = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<long>::max())));

    // 4. User agent.
    const auto& ua = working.config.user_agent;
    if (!ua.empty() && !models::find_header_ignore_case(working.headers, "user-agent")) {
        if (!is_valid_header_value(ua)) reject("invalid HTTP header value in 'User-Agent'");
        out.headers.emplace_back("User-Agent", ua);
    }

    // 5. Headers; credentials stay behind on a hop to another origin, and
    // the body's length and encoding are the transport's to write.
    const bool cross_origin = current_url != initial_url && !is_same_origin(current_url, initial_url);
    const auto* api_key = working.auth ? working.auth->get<models::Auth::ApiKey>() : nullptr;
    auto left_out = [&](const std::string& name) {
        if (!cross_origin) return false;
        if (api_key && api_key->location == models::ApiKeyLocation::Header && text::iequals_ascii(name, api_key->key)) {
            return true;
        }
        for (const auto& secret : working.config.secret_header_names) {
            if (text::iequals_ascii(name, secret)) return true;
        }
        return redact::is_sensitive_header_lower(text::ascii_lower(name));
    };
    bool host_written = false;
    for (const auto& [name, value] : working.headers) {
        if (left_out(name) || is_body_framing_header(name)) continue;
        // One Host goes out, the first (a second would contradict it).
        if (text::iequals_ascii(name, "host") && std::exchange(host_written, true)) continue;
        if (!is_valid_header_name(name)) {
            reject("invalid HTTP header name");
        } else if (!is_valid_header_value(value)) {
            reject("invalid HTTP header value in '" + name + "'");
        }
        out.headers.emplace_back(name, value);
    }
    // Credentials written in the URL go out as Basic auth (as other clients
    // send them), to the URL's own origin only.
    if (!cross_origin)
        if (auto credentials = url_basic_credentials(working, initial_url))
            out.headers.emplace_back("Authorization", std::move(*credentials));

    // 6. Cookies from the jar, unless the user's own Cookie header stands.
    const bool own_cookie = !cross_origin && models::find_header_ignore_case(working.headers, "cookie");
    if (!own_cookie && jar) {
        std::optional<std::string> cookies;
        {
            auto guard = jar->lock();
            if (!guard.poisoned()) cookies = cookie::cookie_header_for_url(*guard, current_url);
        }
        if (cookies) out.headers.emplace_back("Cookie", std::move(*cookies));
    }

    // The request line and the headers are written into one buffer of at
    // most 1 MiB, and a longer head fails there as "Out of memory": what
    // the request brings may take 1,000,000 bytes, which leaves room for
    // the lines the transport adds itself (Host, Accept, Content-Length).
    constexpr std::size_t kLargestHead = 1'000'000;
    std::size_t head = out.method.size() + out.url.size() + 12;
    for (const auto& [name, value] : out.headers) head += name.size() + value.size() + 4;
    if (head > kLargestHead)
        reject("the request's URL and headers are too large to send: " + std::to_string(head) +
               " bytes in " + std::to_string(out.headers.size()) + " headers, at most " + std::to_string(kLargestHead));

    // 7. Body.
    if (!working.multipart_fields.empty()) {
        out.multipart = true;
        for (const auto& field : working.multipart_fields) {
            detail::MultipartPart part;
            part.name = field.name;
            if (const auto* t = std::get_if<models::MultipartValue::Text>(&field.value.value)) {
                part.text = t->text;
            } else {
                const auto& f = std::get<models::MultipartValue::File>(field.value.value);
                auto file = open_part_file(f.path);
                if (!file) return err(std::move(file).error());
                part.file = std::move(*file);
                part.filename = part_filename(f);
            }
            out.parts.push_back(std::move(part));
        }
    } else if (body) {
        out.body = std::move(body);
    } else if (working.body) {
        out.body = std::make_shared<const std::string>(*working.body);
    }
    return out;
}

}  // namespace corvane_client::http_client

/*
 * Reads and writes the network settings of a request as JSON, with one codec for each settings
 * type and a whole-text reader for stored configurations. RequestConfig's codec calls those of its
 * parts, and GlobalConfig's codec wraps RequestConfig's. The whole-text reader avoids repeated
 * parsing: it cuts the credential revision out of the text, compares the rest with the last text
 * parsed on the same thread, and on a match copies the settings it kept. A text that cannot be
 * split plainly takes the full parse.
 */
#include "models/request_config.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "models/json_variants.hpp"

namespace corvane_client::models {

// 2 seconds and 345,678,901 nanoseconds give 2000 + 345 = 2345.
std::uint64_t Duration::as_millis() const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Compares by division before multiplying, because secs * 1000 could wrap around and turn a
    // huge span into a short one. The largest secs that passes still leaves room for the
    // millisecond part.
    if (secs > (kMax - nanos / 1'000'000u) / 1000) return kMax;
    return secs * 1000 + nanos / 1'000'000u;
}

// The defaults are the member initializers of RequestConfig, so that is where they are changed.
RequestConfig default_request_config() { return RequestConfig{}; }

namespace {

// A saved request's settings as stored, split around the value of its
// credential revision: the requests of an imported collection share their
// settings and differ in that value alone.
struct RevisionSplit {
    std::string rest;  // the text with the value left out
    // Points into the text given to split_revision and is valid only as long as that text; rest is
    // a copy of its own.
    std::optional<std::string_view> value;
};

// Characters a JSON string may hold as they stand and that read back as
// themselves.
bool plain_string_text(std::string_view s) {
    // Works with signed and unsigned char alike: a byte from 0x80 up is either negative and fails
    // the first test, or fails the second. The empty text passes.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

// None when the text is not plainly of that form: an escape anywhere (so
// that every member name stands as written), or the revision's name more
// than once.
std::optional<RevisionSplit> split_revision(std::string_view text) {
    // Matches the spelling without spaces around the colon and with a string value. In other
    // spellings, or with null, the member is not found and the whole text becomes rest, so that a
    // later match needs the very same text.
    constexpr std::string_view kMember = "\"keyring_revision\":\"";
    // Without backslashes the next quote after the value's start surely ends the value, which the
    // search for end relies on.
    if (text.find('\\') != std::string_view::npos) return std::nullopt;
    constexpr std::string_view kName = "\"keyring_revision\"";
    const auto at = text.find(kMember);
    if (at == std::string_view::npos) return RevisionSplit{std::string(text), std::nullopt};
    const auto start = at + kMember.size();
    const auto end = text.find('"', start);
    // The first test refuses an unfinished string, the second an earlier use of the name, as in a
    // null member followed by a string one, and the third a later use. With two such members it
    // would be open which one the parser takes.
    if (end == std::string_view::npos || text.find(kName) != at || text.find(kName, end) != std::string_view::npos)
        return std::nullopt;
    const auto value = text.substr(start, end - start);
    if (!plain_string_text(value)) return std::nullopt;
    RevisionSplit split;
    split.rest.reserve(text.size() - value.size());
    // Both quotes stay in rest: {"keyring_revision":"r1"} gives the rest {"keyring_revision":""}
    // and the value r1.
    split.rest.append(text.substr(0, start)).append(text.substr(end));
    split.value = value;
    return split;
}

}  // namespace

json::JResult<RequestConfig> parse_request_config_json(std::string_view text) {
    // A run reads the settings of each of its requests: the last text read
    // on this thread is kept with its settings, and a text that differs from
    // it only in the revision's value takes those settings with its own
    // revision. Kept only when the read settings hold that very value, so
    // the value stood at the record's own member.
    struct LastRead {
        std::string rest;
        bool has_revision = false;
        RequestConfig config;
    };
    // One entry for each thread, so no lock is needed. It lives until the thread ends or a later
    // full parse replaces it.
    thread_local std::optional<LastRead> last;
    auto split = split_revision(text);
    // A match skips the parser altogether. That holds because rest comes from a text that parsed
    // without error, and the new value has passed plain_string_text and so needs no unescaping.
    if (split && last && last->rest == split->rest && last->has_revision == split->value.has_value()) {
        // A copy, so that the revision set next does not change the kept entry. After a text with
        // r1, the same text with r2 returns the kept settings with r2.
        RequestConfig config = last->config;
        if (split->value) config.keyring_revision = std::string(*split->value);
        return config;
    }
    auto parsed = json::from_text<RequestConfig>(text);
    // If the member stood in some nested object, the record's own revision would differ from the
    // value cut out, and putting in another value later would be wrong; such a text is not kept. A
    // failed parse leaves the earlier entry in place.
    if (split && parsed && (!split->value || parsed->keyring_revision == *split->value)) {
        // The settings are copied, not moved, as parsed is still returned below.
        last = LastRead{std::move(split->rest), split->value.has_value(), *parsed};
    }
    return parsed;
}

}  // namespace corvane_client::models

namespace corvane_client::json {

using namespace corvane_client::models;

JResult<Duration> Codec<Duration>::read(const Value& v) {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    RecordReader r(v, "struct Duration", {"secs", "nanos"}, /*allow_array=*/false);
    r.deny_unknown_fields();
    r.required("secs", secs);
    r.required("nanos", nanos);
    if (auto e = r.finish()) return fail(std::move(*e));
    constexpr std::uint32_t kNanosPerSec = 1'000'000'000u;
    // Brings nanos below one second: 1 second and 2,500,000,000 nanoseconds carry 2 and give 3
    // seconds and 500,000,000 nanoseconds.
    const std::uint64_t carry = nanos / kNanosPerSec;
    // Tested by subtraction, since the sum itself would wrap around.
    if (secs > std::numeric_limits<std::uint64_t>::max() - carry)
        return fail(error_at("overflow deserializing Duration", v.end_pos()));
    return Duration{secs + carry, nanos % kNanosPerSec};
}

void Codec<Duration>::write(Writer& w, const Duration& d) {
    w.begin_object();
    w.key("secs").uinteger(d.secs);
    w.key("nanos").uinteger(d.nanos);
    w.end_object();
}

// Limited carries its number as content, as in {"Limited": 5}; Follow and NoFollow must come
// without content, which expect_unit checks.
JResult<RedirectPolicy> Codec<RedirectPolicy>::read(const Value& v) {
    auto ref = read_external_variant(v, "RedirectPolicy");
    if (!ref) return fail(std::move(ref).error());
    auto index = detail::variant_index(*ref, {"Follow", "NoFollow", "Limited"});
    if (!index) return fail(std::move(index).error());
    if (*index == 2) {
        if (auto e = expect_content(*ref, "newtype variant")) return fail(std::move(*e));
        auto n = Codec<std::uint32_t>::read(*ref->content);
        if (!n) return fail(std::move(n).error());
        return RedirectPolicy::limited(*n);
    }
    if (auto e = expect_unit(*ref)) return fail(std::move(*e));
    return *index == 0 ? RedirectPolicy::follow() : RedirectPolicy::no_follow();
}

void Codec<RedirectPolicy>::write(Writer& w, const RedirectPolicy& p) {
    switch (p.kind) {
        case RedirectPolicy::Kind::Follow: write_unit_variant(w, "Follow"); return;
        case RedirectPolicy::Kind::NoFollow: write_unit_variant(w, "NoFollow"); return;
        case RedirectPolicy::Kind::Limited:
            w.begin_object();
            w.key("Limited").uinteger(p.limit);
            w.end_object();
            return;
    }
}

JResult<RetryConfig> Codec<RetryConfig>::read(const Value& v) {
    RetryConfig out;
    RecordReader r(v, "struct RetryConfig", {"max_retries", "backoff_ms", "allow_non_idempotent"});
    r.required("max_retries", out.max_retries);
    r.required("backoff_ms", out.backoff_ms);
    r.defaulted("allow_non_idempotent", out.allow_non_idempotent);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<RetryConfig>::write(Writer& w, const RetryConfig& r) {
    w.begin_object();
    w.key("max_retries").uinteger(r.max_retries);
    w.key("backoff_ms").uinteger(r.backoff_ms);
    // Left out when false; the reader's default is false too, so the value survives writing and
    // reading.
    if (r.allow_non_idempotent) w.key("allow_non_idempotent").boolean(true);
    w.end_object();
}

JResult<ProxyAuth> Codec<ProxyAuth>::read(const Value& v) {
    ProxyAuth out;
    RecordReader r(v, "struct ProxyAuth", {"username", "password"});
    r.required("username", out.username);
    r.required("password", out.password);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<ProxyAuth>::write(Writer& w, const ProxyAuth& a) {
    w.begin_object();
    w.key("username").string(a.username);
    // Written as held, so the JSON text contains the password; proxy_secret_values lists the same
    // password among the secret texts.
    w.key("password").string(a.password);
    w.end_object();
}

JResult<ProxyConfig> Codec<ProxyConfig>::read(const Value& v) {
    ProxyConfig out;
    RecordReader r(v, "struct ProxyConfig", {"url", "auth"});
    r.required("url", out.url);
    r.defaulted("auth", out.auth);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<ProxyConfig>::write(Writer& w, const ProxyConfig& p) {
    w.begin_object();
    w.key("url").string(p.url);
    w.key("auth");
    json::write(w, p.auth);
    w.end_object();
}

JResult<TlsConfig> Codec<TlsConfig>::read(const Value& v) {
    TlsConfig out;
    RecordReader r(v, "struct TlsConfig", {"ca_cert_path", "client_cert_path", "client_key_path", "verify_ssl"});
    r.optional("ca_cert_path", out.ca_cert_path);
    r.optional("client_cert_path", out.client_cert_path);
    r.optional("client_key_path", out.client_key_path);
    // A tls object must state this member, whereas a configuration with no tls object at all gets
    // the initial value true.
    r.required("verify_ssl", out.verify_ssl);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<TlsConfig>::write(Writer& w, const TlsConfig& t) {
    w.begin_object();
    w.key("ca_cert_path");
    json::write(w, t.ca_cert_path);
    w.key("client_cert_path");
    json::write(w, t.client_cert_path);
    w.key("client_key_path");
    json::write(w, t.client_key_path);
    w.key("verify_ssl").boolean(t.verify_ssl);
    w.end_object();
}

JResult<RequestConfig> Codec<RequestConfig>::read(const Value& v) {
    // Starts from the defaults so that defaulted members missing from the text keep them, such as
    // the user agent and the cookie store setting. The secret header names are not read and stay
    // empty.
    RequestConfig out = default_request_config();
    RecordReader r(v, "struct RequestConfig",
                   {"timeout", "max_redirects", "redirect_policy", "retry", "proxy_url", "proxy", "tls",
                    "user_agent", "cookie_store", "keyring_revision", "inherit_network_settings"});
    r.required("timeout", out.timeout);
    r.required("max_redirects", out.max_redirects);
    r.required("redirect_policy", out.redirect_policy);
    r.required("retry", out.retry);
    r.optional("proxy_url", out.proxy_url);
    r.optional("proxy", out.proxy);
    r.defaulted("tls", out.tls);
    r.defaulted("user_agent", out.user_agent);
    r.defaulted("cookie_store", out.cookie_store);
    r.optional("keyring_revision", out.keyring_revision);
    r.defaulted("inherit_network_settings", out.inherit_network_settings);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<RequestConfig>::write(Writer& w, const RequestConfig& c) {
    w.begin_object();
    w.key("timeout");
    json::write(w, c.timeout);
    w.key("max_redirects").uinteger(c.max_redirects);
    w.key("redirect_policy");
    json::write(w, c.redirect_policy);
    w.key("retry");
    json::write(w, c.retry);
    w.key("proxy_url");
    json::write(w, c.proxy_url);
    w.key("proxy");
    json::write(w, c.proxy);
    w.key("tls");
    json::write(w, c.tls);
    w.key("user_agent").string(c.user_agent);
    w.key("cookie_store").boolean(c.cookie_store);
    // This member and the next are left out when unset, while proxy_url and proxy always get their
    // key.
    if (c.keyring_revision) w.key("keyring_revision").string(*c.keyring_revision);
    if (c.inherit_network_settings) w.key("inherit_network_settings").boolean(true);
    w.end_object();
}

JResult<GlobalConfig> Codec<GlobalConfig>::read(const Value& v) {
    GlobalConfig out;
    RecordReader r(v, "struct GlobalConfig", {"request_config", "max_body_size"});
    r.required("request_config", out.request_config);
    r.required("max_body_size", out.max_body_size);
    if (auto e = r.finish()) return fail(std::move(*e));
    return out;
}

void Codec<GlobalConfig>::write(Writer& w, const GlobalConfig& g) {
    w.begin_object();
    w.key("request_config");
    json::write(w, g.request_config);
    w.key("max_body_size").uinteger(g.max_body_size);
    w.end_object();
}

}  // namespace corvane_client::json

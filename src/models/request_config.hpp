// Network settings of one request and the application-wide defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/url.hpp"

namespace corvane_client::models {

// A time span of whole seconds and nanoseconds (below one second).
struct Duration {
    std::uint64_t secs = 0;
    // The type does not enforce the range; from_millis and the JSON reader both keep it, and code
    // that fills the members directly has to do the same.
    std::uint32_t nanos = 0;

    static Duration from_millis(std::uint64_t ms) {
        // 1500 gives 1 second and 500,000,000 nanoseconds. The remainder is at most 999, so the
        // product fits into 32 bits.
        return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
    }
    // Whole milliseconds, rounded down (saturating).
    std::uint64_t as_millis() const;
    // Compares member by member, so equal spans compare equal only when nanos is below one second
    // in both.
    bool operator==(const Duration&) const = default;
};

// The factories set limit to 0 for the kinds that do not use it. A Follow with another limit would
// compare unequal to follow(), and would lose that limit in JSON.
struct RedirectPolicy {
    enum class Kind : std::uint8_t { Follow, NoFollow, Limited };
    Kind kind = Kind::Follow;
    std::uint32_t limit = 0;  // Limited only

    static RedirectPolicy follow() { return {Kind::Follow, 0}; }
    static RedirectPolicy no_follow() { return {Kind::NoFollow, 0}; }
    static RedirectPolicy limited(std::uint32_t n) { return {Kind::Limited, n}; }
    bool operator==(const RedirectPolicy&) const = default;
};

struct RetryConfig {
    std::uint32_t max_retries = 0;
    std::uint64_t backoff_ms = 1000;
    bool allow_non_idempotent = false;
    bool operator==(const RetryConfig&) const = default;
};

struct ProxyAuth {
    std::string username;
    std::string password;
    bool operator==(const ProxyAuth&) const = default;
};

struct ProxyConfig {
    // May carry credentials within the address, which is why proxy_secret_values searches it as
    // well as auth.
    std::string url;
    std::optional<ProxyAuth> auth;
    bool operator==(const ProxyConfig&) const = default;
};

struct TlsConfig {
    std::optional<std::string> ca_cert_path;
    std::optional<std::string> client_cert_path;
    std::optional<std::string> client_key_path;
    bool verify_ssl = true;
    bool operator==(const TlsConfig&) const = default;
};

// The initializers also serve as the values for defaulted members missing from a stored text, so
// changing one changes how such texts read.
struct RequestConfig {
    Duration timeout{30, 0};
    std::uint32_t max_redirects = 10;
    RedirectPolicy redirect_policy;
    RetryConfig retry;
    // Independent of proxy: both can be set at once, and the JSON form keeps both.
    std::optional<std::string> proxy_url;
    std::optional<ProxyConfig> proxy;
    TlsConfig tls;
    std::string user_agent = url::default_user_agent();
    bool cookie_store = true;
    // The one value that parse_request_config_json exchanges when it reuses the settings of the
    // last text.
    std::optional<std::string> keyring_revision;
    bool inherit_network_settings = false;
    // In memory only: names of the headers whose values came from secret rows.
    std::vector<std::string> secret_header_names;

    // Includes secret_header_names, so a configuration that has such names compares unequal to
    // itself after a trip through JSON.
    bool operator==(const RequestConfig&) const = default;
};

// Largest response body kept by default: 10 MiB.
inline constexpr std::uint64_t kDefaultMaxBodySize = 10ull * 1024 * 1024;

// Both members are required in the JSON form, in spite of the defaults here.
struct GlobalConfig {
    RequestConfig request_config;
    std::uint64_t max_body_size = kDefaultMaxBodySize;
    bool operator==(const GlobalConfig&) const = default;
};

RequestConfig default_request_config();

// Whole-text reader of a stored configuration (the config_json column).
json::JResult<RequestConfig> parse_request_config_json(std::string_view text);

}  // namespace corvane_client::models

namespace corvane_client::json {

// {"secs": s, "nanos": n}; other members refused; nanos carried into secs.
template <> struct Codec<models::Duration> {
    static JResult<models::Duration> read(const Value& v);
    static void write(Writer& w, const models::Duration& d);
};
// Follow and NoFollow are written as bare variants, a limit of 5 as {"Limited": 5}.
template <> struct Codec<models::RedirectPolicy> {
    static JResult<models::RedirectPolicy> read(const Value& v);
    static void write(Writer& w, const models::RedirectPolicy& p);
};
template <> struct Codec<models::RetryConfig> {
    static JResult<models::RetryConfig> read(const Value& v);
    static void write(Writer& w, const models::RetryConfig& r);
};
template <> struct Codec<models::ProxyAuth> {
    static JResult<models::ProxyAuth> read(const Value& v);
    static void write(Writer& w, const models::ProxyAuth& a);
};
template <> struct Codec<models::ProxyConfig> {
    static JResult<models::ProxyConfig> read(const Value& v);
    static void write(Writer& w, const models::ProxyConfig& p);
};
template <> struct Codec<models::TlsConfig> {
    static JResult<models::TlsConfig> read(const Value& v);
    static void write(Writer& w, const models::TlsConfig& t);
};
// The timeout, max_redirects, redirect_policy and retry members are required; the others may be
// missing.
template <> struct Codec<models::RequestConfig> {
    static JResult<models::RequestConfig> read(const Value& v);
    static void write(Writer& w, const models::RequestConfig& c);
};
template <> struct Codec<models::GlobalConfig> {
    static JResult<models::GlobalConfig> read(const Value& v);
    static void write(Writer& w, const models::GlobalConfig& g);
};

}  // namespace corvane_client::json

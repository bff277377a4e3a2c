// Building configured clients (proxy, trust roots, client identity) and the
// client cache, with the small helpers the sender shares.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <system_error>

#include "common/helpers.hpp"
#include "common/text.hpp"
#include "http_client/engine.hpp"
#include "http_client/transport.hpp"

namespace corvane_client::http_client {

using detail::ClientSettings;
using detail::PkeyPtr;
using detail::X509Ptr;

namespace {

// Result numbers as libcurl defines them, so a bad proxy setting is reported through the same
// transport error type as a failed exchange.
constexpr int kCurlUnsupportedProtocol = 1;
constexpr int kCurlUrlMalformat = 3;

// OpenSSL hands out queued errors oldest first, so the loop drains this thread's queue and keeps
// the newest. An empty queue gives the fixed text. Callers clear the queue before parsing, or the
// text could describe an earlier, unrelated failure.
std::string openssl_error_text() {
    unsigned long e = ERR_get_error();
    unsigned long last = e;
    while (e != 0) {
        last = e;
        e = ERR_get_error();
    }
    if (last == 0) return "no PEM data found";
    char buf[256];
    ERR_error_string_n(last, buf, sizeof buf);
    return buf;
}

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Every certificate of a PEM text (DER is not accepted).
Result<std::vector<X509Ptr>, std::string> parse_pem_certificates(const std::string& pem) {
    ERR_clear_error();
    // The memory BIO reads the string's own bytes without copying them, so `pem` must stay alive
    // and unchanged until the BIO is freed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::vector<X509Ptr> certs;
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(x);
    if (certs.empty()) return unexpected(openssl_error_text());
    // The loop above ends through a failed read, which leaves an error queued even at the normal
    // end of the text. It is cleared here so that it does not surface in a later OpenSSL call.
    ERR_clear_error();
    return certs;
}

// Owns the three buffers PEM_read_bio allocates for one item. One is made per loop turn, so the
// buffers are released on `break`, on every early return and before the next item; freeing a null
// pointer does nothing.
struct PemFree {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    ~PemFree() {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
};

// Certificates (leaf first) and one private key (the last one given).
Result<detail::ClientIdentity, std::string> parse_identity(const std::string& pem) {
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::vector<X509Ptr> certs;
    PkeyPtr key;
    for (;;) {
        PemFree item;
        long len = 0;
        if (!PEM_read_bio(bio.get(), &item.name, &item.header, &item.data, &len)) {
            // Peeks instead of taking the error off the queue, because openssl_error_text below
            // still needs it. "No start line" only means that no further PEM item follows, which
            // is the normal way out of the loop.
            unsigned long e = ERR_peek_last_error();
            if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                break;
            }
            return unexpected(openssl_error_text());
        }
        std::string_view name = item.name;
        // The older PEM encryption announces itself in header lines inside the item. No password
        // is asked for anywhere here, so such a key is refused by name instead of failing later as
        // unreadable data.
        if (item.header && item.header[0] != '\0') {
            return unexpected("encrypted PEM item '" + std::string(name) + "' is not supported");
        }
        // The d2i functions move the pointer they are given, so they get a copy; `item.data` has
        // to keep its start address to be freed.
        const unsigned char* p = item.data;
        if (name == "CERTIFICATE") {
            X509* x = d2i_X509(nullptr, &p, len);
            if (!x) return unexpected(openssl_error_text());
            certs.emplace_back(x);
        } else if (name == "PRIVATE KEY" || name == "RSA PRIVATE KEY" || name == "EC PRIVATE KEY") {
            EVP_PKEY* k = nullptr;
            if (name == "PRIVATE KEY") {
                // PKCS#8 wraps the key together with its algorithm. EVP_PKCS82PKEY makes a
                // separate key object from it, so the wrapper is freed whether or not that worked.
                if (PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len)) {
                    k = EVP_PKCS82PKEY(info);
                    PKCS8_PRIV_KEY_INFO_free(info);
                }
            } else {
                // These two older formats do not name their algorithm inside the data, so the key
                // type has to be taken from the PEM label.
                k = d2i_PrivateKey(name == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : EVP_PKEY_EC, nullptr, &p, len);
            }
            if (!k) return unexpected(openssl_error_text());
            key.reset(k);
        } else {
            // Anything else ends the parse, including an "ENCRYPTED PRIVATE KEY" item, whose label
            // differs from the three accepted ones.
            return unexpected("unexpected PEM item '" + std::string(name) + "'");
        }
    }
    if (certs.empty()) return unexpected(std::string("no certificate found"));
    if (!key) return unexpected(std::string("no private key found"));
    // Only the first certificate is compared with the key, so the client's own certificate must
    // precede its intermediates. The check happens while building, before any connection could
    // fail because of a mismatch.
    if (X509_check_private_key(certs.front().get(), key.get()) != 1) {
        ERR_clear_error();
        return unexpected(std::string("the private key does not belong to the certificate"));
    }
    detail::ClientIdentity id;
    id.cert = std::move(certs.front());
    // The remaining certificates keep their order from the text as the chain.
    for (std::size_t i = 1; i < certs.size(); ++i) id.chain.push_back(std::move(certs[i]));
    id.key = std::move(key);
    return id;
}

AppError proxy_error(std::string message, int code = kCurlUrlMalformat) {
    return AppError::http_transport(HttpTransportError{code, std::move(message)});
}

// Reads a proxy URL, with "http://" put in front when it has no scheme.
AppResult<void> apply_proxy(std::string_view text, const models::ProxyAuth* auth, ClientSettings& s) {
    auto proxy = url::read_proxy_address(text);
    if (!proxy) {
        // The text is parsed a second time only to choose the message: either it is no URL at all,
        // or it is one whose scheme cannot be used for a proxy.
        auto first = url::Url::parse(text);
        if (!first) return err(proxy_error(std::string("invalid proxy URL: ") + url_parse_error_message(first.error())));
        return err(proxy_error("unsupported proxy scheme '" + first->scheme() + "'", kCurlUnsupportedProtocol));
    }
    if (proxy->host().empty()) return err(proxy_error("invalid proxy URL: empty host"));
    const std::string& scheme = proxy->scheme();
    std::uint16_t port = proxy->port() ? *proxy->port()
                         : scheme.starts_with("socks") ? std::uint16_t{1080}
                                                       : proxy->port_or_default();
    // The address is put together again from scheme, host and port alone. User info from the URL
    // travels in the separate user name and password settings instead.
    s.proxy = scheme + "://" + proxy->host() + ":" + std::to_string(port);
    // Separately configured credentials replace those in the URL completely, even when they are
    // empty. Those from the URL are percent-decoded first, so "p%40ss" becomes "p@ss"; the
    // configured ones are taken literally.
    if (auth) {
        s.proxy_username = auth->username;
        s.proxy_password = auth->password;
    } else if (!proxy->username().empty() || !proxy->password().empty()) {
        s.proxy_username = url::percent_decode(proxy->username());
        s.proxy_password = url::percent_decode(proxy->password());
    }
    return {};
}

std::string sha256_hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return to_hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace

AppError client_identity_error(std::string_view library_error) {
    return AppError::http("Invalid client certificate/key: " + std::string(library_error));
}

// Gathers all settings first and creates the client last, so any unreadable file or bad value
// returns an error and no half-configured client. `config.proxy` takes precedence, and `proxy_url`
// is looked at only when it is absent.
AppResult<HttpClient> build_http_client(const models::RequestConfig& config, SystemProxy system_proxy) {
    ClientSettings s;
    s.system_proxy = system_proxy == SystemProxy::Use;
    if (config.proxy) {
        const auto* auth = config.proxy->auth ? &*config.proxy->auth : nullptr;
        if (auto r = apply_proxy(config.proxy->url, auth, s); !r) return err(std::move(r).error());
    } else if (config.proxy_url && !config.proxy_url->empty()) {
        if (auto r = apply_proxy(*config.proxy_url, nullptr, s); !r) return err(std::move(r).error());
    }

    const auto& tls = config.tls;
    s.verify_tls = tls.verify_ssl;
    if (tls.ca_cert_path) {
        auto bytes = read_whole_file(*tls.ca_cert_path);
        if (!bytes) {
            return err(AppError::http("Failed to read CA cert " + *tls.ca_cert_path + ": " + bytes.error().message()));
        }
        auto certs = parse_pem_certificates(*bytes);
        if (!certs) return err(AppError::http("Invalid CA cert: " + certs.error()));
        s.extra_roots = std::move(*certs);
    }
    if (tls.client_cert_path) {
        // A certificate needs a key path, but a key path without a certificate is ignored, since
        // this whole block is then skipped.
        if (!tls.client_key_path) return err(AppError::http("Client cert provided but no client key path"));
        auto cert = read_whole_file(*tls.client_cert_path);
        if (!cert) {
            return err(AppError::http("Failed to read client cert " + *tls.client_cert_path + ": " +
                                      cert.error().message()));
        }
        auto key = read_whole_file(*tls.client_key_path);
        if (!key) {
            return err(AppError::http("Failed to read client key " + *tls.client_key_path + ": " +
                                      key.error().message()));
        }
        // Certificate and key are joined into one text so that parse_identity can check them
        // against each other. The certificate goes first, and because the last key wins, the key
        // file overrides a key also present in the certificate file.
        std::string pem = std::move(*cert);
        // Keep the key's first line apart from a certificate file without a
        // final line break.
        if (!pem.empty() && pem.back() != '\n') pem += '\n';
        pem += *key;
        auto id = parse_identity(pem);
        if (!id) return err(client_identity_error(id.error()));
        s.identity = std::move(*id);
    }
    return HttpClient(std::make_shared<detail::ClientCore>(std::move(s)));
}

// Settings that build_http_client takes from the configuration must show up in this key, or
// requests with different settings would share one client. With no proxy, no files and a 30-second
// time-out the key is "|true||||30000".
std::string client_cache_key(const models::RequestConfig& config) {
    std::string proxy;
    if (config.proxy) {
        std::string material = config.proxy->url;
        // The zero bytes mark where each part ends; without them user "ab" with password "c" would
        // hash like user "a" with password "bc". The "proxy:" and "flat:" prefixes keep the two
        // ways of setting a proxy apart.
        material += '\0';
        if (config.proxy->auth) material += config.proxy->auth->username;
        material += '\0';
        if (config.proxy->auth) material += config.proxy->auth->password;
        proxy = "proxy:" + sha256_hex(material);
    } else if (config.proxy_url && !config.proxy_url->empty()) {
        proxy = "flat:" + sha256_hex(*config.proxy_url);
    }
    const auto& tls = config.tls;
    return proxy + "|" + (tls.verify_ssl ? "true" : "false") + "|" + tls.ca_cert_path.value_or("") + "|" +
           tls.client_cert_path.value_or("") + "|" + tls.client_key_path.value_or("") + "|" +
           std::to_string(config.timeout.as_millis());
}

// A time-out of its own or a key path without a certificate does not count here, so such requests
// still go through the shared client.
bool needs_special_client(const models::RequestConfig& config) {
    return (config.proxy_url && !config.proxy_url->empty()) || config.proxy || !config.tls.verify_ssl ||
           config.tls.ca_cert_path || config.tls.client_cert_path;
}

AppResult<HttpClient> get_or_create_http_client(const models::RequestConfig& config, ClientCache& cache) {
    const std::string key = client_cache_key(config);
    const auto now = std::chrono::steady_clock::now();
    // The lock is held through the build, file reads included. Two sends with the same new
    // settings therefore build one client, and the second finds it in the cache.
    std::lock_guard lock(cache.mutex_);
    auto& entries = cache.entries_;
    if (auto it = entries.find(key); it != entries.end()) {
        it->second.last_used = now;
        return it->second.client;
    }
    // Room is made before inserting, so the cache never exceeds its capacity. The scan for the
    // least recently used entry is linear, which is cheap at 20. Dropping an entry does not
    // disturb sends holding a copy of that client, because copies share ownership of its core.
    if (entries.size() >= ClientCache::kCapacity) {
        auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.second.last_used < b.second.last_used;
        });
        entries.erase(oldest);
    }
    auto client = build_http_client(config);
    // A failed build is not cached, so the next request with these settings tries again.
    if (!client) return err(std::move(client).error());
    entries.emplace(key, ClientCache::Entry{*client, now});
    return *client;
}

AppResult<HttpClient> client_for_config(const models::RequestConfig& config, ClientCache& cache,
                                        const HttpClient& shared) {
    if (!needs_special_client(config)) return shared;
    return get_or_create_http_client(config, cache);
}

std::string to_hex_lower(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // A plain char may be negative, and shifting it would give an index outside the table. As
        // unsigned, byte 0xAF gives indexes 10 and 15, hence "af".
        auto c = static_cast<unsigned char>(ch);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

// An empty value passes, so callers cannot use this to tell whether a header has content.
bool is_visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
}

// Only the first header of this name counts: if its value is not visible ASCII the result is
// empty, and later ones are not tried. Names are compared exactly, so the lines must carry
// lower-case names.
std::optional<std::string> first_visible_header(const HeaderPairs& header_lines, std::string_view lower_name) {
    for (const auto& [name, value] : header_lines) {
        if (name != lower_name) continue;
        if (!is_visible_ascii(value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

HeaderPairs header_map_to_pairs(const HeaderPairs& header_lines) {
    // Most responses repeat no header name: then the lines keep their order
    // and no grouping is needed.
    constexpr std::size_t kCompareAllUpTo = 32;
    // Comparing all pairs costs at most 496 comparisons for 32 lines and needs no map. Longer
    // lists go straight to the grouping below, which gives the same result when nothing repeats.
    if (header_lines.size() <= kCompareAllUpTo) {
        bool repeated = false;
        for (std::size_t i = 1; i < header_lines.size() && !repeated; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (header_lines[j].first == header_lines[i].first) {
                    repeated = true;
                    break;
                }
            }
        }
        if (!repeated) {
            HeaderPairs out;
            out.reserve(header_lines.size());
            for (const auto& [name, value] : header_lines)
                out.emplace_back(name, is_visible_ascii(value) ? value : std::string());
            return out;
        }
    }
    // The views and pointers refer to strings inside `header_lines`, which outlives them, so text
    // is copied only into the result. Lines named a, b, a come out as a, a, b.
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, std::vector<const std::string*>> values;
    for (const auto& [name, value] : header_lines) {
        auto [it, inserted] = values.try_emplace(name);
        if (inserted) order.push_back(name);
        it->second.push_back(&value);
    }
    HeaderPairs out;
    out.reserve(header_lines.size());
    for (auto name : order) {
        for (const std::string* v : values[name]) {
            out.emplace_back(std::string(name), is_visible_ascii(*v) ? *v : std::string());
        }
    }
    return out;
}

// Splits at commas outside quotes, dropping the quotes and taking a character after a backslash
// inside them literally. Thus `Digest realm="a,b", qop="auth"` gives realm "a,b" and qop "auth".
std::map<std::string, std::string> parse_digest_challenge(std::string_view header) {
    if (header.size() > 6 && header.starts_with("Digest ")) header.remove_prefix(7);
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        char c = header[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < header.size()) {
            parts.back() += header[++i];
        } else if (!quoted && c == ',') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    std::map<std::string, std::string> out;
    for (const auto& part : parts) {
        std::string_view p = text::trim(part);
        auto eq = p.find('=');
        // A part without "=", such as the empty one after a trailing comma, is skipped.
        if (eq == std::string_view::npos) continue;
        // Only the first "=" separates name and value, so a nonce ending in "==" keeps its
        // padding. When a name is repeated, the last value stands.
        out.insert_or_assign(text::ascii_lower(text::trim(p.substr(0, eq))), std::string(text::trim(p.substr(eq + 1))));
    }
    return out;
}

}  // namespace corvane_client::http_client

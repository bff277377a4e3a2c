// HTTP Digest authentication (RFC 7616, and RFC 2069 when no qop is
// offered): computing the answer and sending it, once more after a stale
// nonce.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include "common/text.hpp"
#include "http_client/engine.hpp"
#include "models/lookups.hpp"

namespace corvane_client::http_client {

namespace {

// A challenge without an algorithm means MD5. An unknown name gives no value, which makes
// digest_authorization decline to answer instead of sending a hash the server cannot check.
std::optional<DigestAlgorithm> algorithm_from(const std::map<std::string, std::string>& challenge) {
    auto it = challenge.find("algorithm");
    if (it == challenge.end()) return DigestAlgorithm::Md5;
    const std::string a = text::ascii_upper(it->second);
    if (a == "MD5") return DigestAlgorithm::Md5;
    if (a == "MD5-SESS") return DigestAlgorithm::Md5Sess;
    if (a == "SHA-256") return DigestAlgorithm::Sha256;
    if (a == "SHA-256-SESS") return DigestAlgorithm::Sha256Sess;
    return std::nullopt;
}

// Puts back the escapes that parse_digest_challenge removed, so a realm read as a"b is sent as
// "a\"b" in quotes.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string digest_hash_hex(DigestAlgorithm algorithm, std::string_view text) {
    // The session variants use the same hash function as their plain forms; they differ only in
    // how digest_authorization builds `ha1`.
    const bool md5 = algorithm == DigestAlgorithm::Md5 || algorithm == DigestAlgorithm::Md5Sess;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, md5 ? EVP_md5() : EVP_sha256(), nullptr);
    return to_hex_lower(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string new_cnonce() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The CSPRNG of OpenSSL does not fail once seeded; fall back on the
        // system's source regardless.
        std::FILE* f = std::fopen("/dev/urandom", "rbe");
        if (f) {
            (void)!std::fread(bytes, 1, sizeof bytes, f);
            std::fclose(f);
        }
    }
    return to_hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Returns nothing when the challenge cannot be answered: no realm or nonce, an unknown algorithm,
// or no usable qop. A null `body` makes auth-int hash the text body of `working`, or an empty
// string when there is none.
std::optional<std::string> digest_authorization(const std::map<std::string, std::string>& challenge,
                                                const models::HttpRequest& working, std::string_view current_url,
                                                std::uint32_t nc, std::string_view cnonce, const std::string* body) {
    auto realm = challenge.find("realm");
    auto nonce = challenge.find("nonce");
    if (realm == challenge.end() || nonce == challenge.end()) return std::nullopt;
    auto algorithm = algorithm_from(challenge);
    if (!algorithm) return std::nullopt;

    std::optional<std::string> qop;
    // The server may list several choices, as in "auth-int, auth"; plain "auth" is preferred
    // wherever it stands in the list. "auth-int" also covers the body, and is taken only when
    // there are no multipart fields. A qop without a usable choice ends the attempt, while a
    // missing qop selects the older formula.
    if (auto q = challenge.find("qop"); q != challenge.end()) {
        bool auth = false, auth_int = false;
        std::string_view rest = q->second;
        for (;;) {
            auto comma = rest.find(',');
            auto token = text::trim(rest.substr(0, comma));
            auth = auth || text::iequals_ascii(token, "auth");
            auth_int = auth_int || text::iequals_ascii(token, "auth-int");
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (auth) {
            qop = "auth";
        } else if (auth_int && working.multipart_fields.empty()) {
            qop = "auth-int";
        } else {
            return std::nullopt;
        }
    }

    std::string uri = "/";
    if (auto u = url::Url::parse(current_url)) {
        uri = u->path().empty() ? "/" : u->path();
        if (u->query()) uri += "?" + *u->query();
    }
    const auto* creds = working.auth ? working.auth->get<models::Auth::Digest>() : nullptr;
    const std::string user = creds ? creds->user : std::string();
    const std::string pass = creds ? creds->pass : std::string();
    const std::string method(models::http_method_name(working.method));
    auto H = [&](std::string_view s) { return digest_hash_hex(*algorithm, s); };

    std::string ha1 = H(user + ":" + realm->second + ":" + pass);
    // The session variants hash the first result again with the nonce and the client nonce, so the
    // same password gives a different `ha1` for each answer.
    if (*algorithm == DigestAlgorithm::Md5Sess || *algorithm == DigestAlgorithm::Sha256Sess) {
        ha1 = H(ha1 + ":" + nonce->second + ":" + std::string(cnonce));
    }
    std::string ha2 = qop == "auth-int" ? H(method + ":" + uri + ":" + H(body ? *body : working.body.value_or("")))
                                        : H(method + ":" + uri);
    // The counter is eight hex digits, 1 becoming "00000001". The hash and the header must use
    // this same text, or the server's result would differ.
    const std::string nc_hex = fmt::format("{:08x}", nc);
    const std::string response = qop ? H(ha1 + ":" + nonce->second + ":" + nc_hex + ":" + std::string(cnonce) + ":" +
                                         *qop + ":" + ha2)
                                     : H(ha1 + ":" + nonce->second + ":" + ha2);

    // The hashes above use the unescaped values; quoting and escaping apply only to the header
    // text. Hashing the quoted form would not match for a user name containing a quote.
    std::string out = "Digest username=" + quote(user) + ", realm=" + quote(realm->second) +
                      ", nonce=" + quote(nonce->second) + ", uri=" + quote(uri) + ", response=\"" + response + "\"";
    if (qop) out += ", qop=" + *qop + ", nc=" + nc_hex + ", cnonce=\"" + std::string(cnonce) + "\"";
    if (auto o = challenge.find("opaque"); o != challenge.end()) out += ", opaque=" + quote(o->second);
    // The algorithm is echoed in the server's own spelling, and left out when the challenge named
    // none.
    if (auto a = challenge.find("algorithm"); a != challenge.end()) out += ", algorithm=" + a->second;
    return out;
}

// Answers a challenge and returns the new exchange, whatever its status. An empty optional means
// that there was nothing to answer or no way to do so; an error means that building or sending the
// request failed.
boost::asio::awaitable<AppResult<std::optional<detail::Exchange>>> answer_digest_challenge(
    const detail::Exchange& challenge_response, const models::HttpRequest& working, std::string_view current_url,
    std::string_view initial_url, const HttpClient& client, const cookie::SharedJar& jar, SharedBody body) {
    auto challenge = first_visible_header(challenge_response.headers(), "www-authenticate");
    if (!challenge) co_return std::optional<detail::Exchange>();
    const std::string current(current_url);
    for (std::uint32_t nc = 1;; ++nc) {
        auto value =
            digest_authorization(parse_digest_challenge(*challenge), working, current, nc, new_cnonce(), body.get());
        if (!value) co_return std::optional<detail::Exchange>();

        models::HttpRequest answer = working;
        // Works on a copy, so `working` keeps its own headers. Any Authorization header already
        // there is removed first, since the request must carry only the computed one.
        std::erase_if(answer.headers, [](const auto& h) { return !models::is_not_authorization_header(h.first); });
        answer.headers.emplace_back("Authorization", std::move(*value));
        auto out = build_outgoing_request(client, answer, current, initial_url, jar, body);
        if (!out) co_return err(std::move(out).error());
        auto sent = co_await detail::Exchange::start(client.core(), std::move(*out));
        if (!sent) co_return err(transport_error(sent.error()));

        // Cookies are stored before the status is examined, so a second round builds its request
        // from the updated jar.
        cookie::store_response_cookies(jar, {current, header_map_to_pairs(sent->headers())});
        // "stale=true" says that the nonce had expired, not that the credentials were wrong, so
        // one more try with the renewed challenge makes sense. The test on `nc` limits this to a
        // single repeat: a second 401 is returned as it is, and the loop cannot run on.
        if (sent->status() == 401 && nc == 1) {
            if (auto renewed = first_visible_header(sent->headers(), "www-authenticate")) {
                auto params = parse_digest_challenge(*renewed);
                auto stale = params.find("stale");
                if (stale != params.end() && text::iequals_ascii(stale->second, "true")) {
                    challenge = std::move(renewed);
                    continue;
                }
            }
        }
        co_return std::optional<detail::Exchange>(std::move(*sent));
    }
}

}  // namespace corvane_client::http_client

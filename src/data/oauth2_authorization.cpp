/*
 * Makes the random values of an OAuth 2.0 authorization request, writes its URL and decides which
 * URLs may reach a browser. The state and the PKCE verifier draw on the same OpenSSL generator,
 * and a failure there ends the process. The URL builder only formats text; open_in_browser is the
 * step that checks a URL through browser_url before it calls a launcher. No state is kept between
 * calls, so the caller holds on to the state and the verifier until the answer arrives.
 */
#include "data/oauth2_authorization.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::data::oauth2 {

namespace {

// Fills the buffer from the secure generator. Without one no state or
// verifier can be made safely, and nothing can be done about it here.
void secure_random_bytes(unsigned char* out, std::size_t n) {
    // RAND_bytes reports success with 1 alone; both 0 and -1 are failures, so a test for non-zero
    // would let -1 pass.
    if (RAND_bytes(out, static_cast<int>(n)) != 1) {
        std::fputs("The secure random generator failed\n", stderr);
        std::abort();
    }
}

constexpr std::string_view kVerifierAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The longest verifier PKCE permits (43 to 128 characters).
constexpr std::size_t kVerifierLength = 128;

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// The scheme at the start of a URL text, lower-cased, when it has one.
std::optional<std::string> leading_scheme(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    const auto colon = url.find(':');
    // A colon in front names no scheme, and one beyond index 32 is not taken for the end of one.
    // "example.com/a:b" passes here but fails below at the slash, while "localhost:8080" yields
    // "localhost" and is refused later as an unsupported scheme.
    if (colon == 0 || colon == std::string_view::npos || colon > 32) return std::nullopt;
    const auto scheme = url.substr(0, colon);
    const char first = scheme.front();
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return std::nullopt;
    std::string out;
    for (char c : scheme) {
        if (!is_scheme_char(c)) return std::nullopt;
        out.push_back(text::ascii_lower(c));
    }
    return out;
}

AppError refused(std::string_view reason) {
    return AppError::validation(fmt::format("Refused to open the URL in the browser: {}", reason));
}

}  // namespace

std::string random_hex_string() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<unsigned char, 16> bytes{};
    secure_random_bytes(bytes.data(), bytes.size());
    std::string out;
    out.reserve(32);
    for (unsigned char b : bytes) {
        // High half first, so the byte 0xA7 becomes "a7" and 16 bytes make 32 digits.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

std::string pkce_challenge(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The hash covers the verifier's characters as they are sent, with no decoding first, because
    // the server repeats the same calculation on the text it receives.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64::encode_url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

PkcePair generate_pkce_pair() {
    // Bytes of 248 and more are dropped so that every character is equally
    // likely (248 = 4 * 62).
    constexpr unsigned kAcceptBelow = 4 * kVerifierAlphabet.size();
    PkcePair pair;
    pair.verifier.reserve(kVerifierLength);
    std::array<unsigned char, 64> pool{};
    // Starts as if used up, so the first pass of the loop fills the pool.
    std::size_t used = pool.size();
    while (pair.verifier.size() < kVerifierLength) {
        if (used == pool.size()) {
            secure_random_bytes(pool.data(), pool.size());
            used = 0;
        }
        const unsigned char b = pool[used++];
        // Byte 61 gives "Z", 62 wraps round to "0" and 247 gives "Z" again; 250 is skipped. A
        // skipped byte adds no character, so the loop may need more than the two fills that 128
        // characters take at least.
        if (b < kAcceptBelow) pair.verifier.push_back(kVerifierAlphabet[b % kVerifierAlphabet.size()]);
    }
    // The pool holds the bytes the verifier was made from. OPENSSL_cleanse is used because the
    // compiler may drop a plain memset on a buffer that is not read again.
    OPENSSL_cleanse(pool.data(), pool.size());
    pair.challenge = pkce_challenge(pair.verifier);
    return pair;
}

std::string build_authorization_url(std::string_view auth_url, std::string_view client_id,
                                    std::string_view redirect_uri, std::string_view scopes,
                                    const std::optional<PkcePair>& pkce, std::string_view state) {
    std::string out = fmt::format("{}?response_type=code&client_id={}&redirect_uri={}&state={}", auth_url,
                                  url::percent_encode(client_id), url::percent_encode(redirect_uri),
                                  url::percent_encode(state));
    if (!scopes.empty()) out += fmt::format("&scope={}", url::percent_encode(scopes));
    // The challenge alone goes into the URL; the verifier stays with the caller for the token
    // request.
    if (pkce) out += fmt::format("&code_challenge={}&code_challenge_method=S256", url::percent_encode(pkce->challenge));
    return out;
}

bool state_matches(std::string_view expected, std::string_view received) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths have to agree
    // first.
    if (expected.size() != received.size()) return false;
    if (expected.empty()) return true;
    return CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

AppResult<std::string> browser_url(std::string_view text) {
    // The scheme is read before the full parse, so the refusal can name it even when the rest of
    // the text would not parse.
    const auto scheme = leading_scheme(text);
    if (!scheme) return err(refused("it is not an absolute http or https URL"));
    if (*scheme != "http" && *scheme != "https")
        return err(refused(fmt::format("only http and https URLs are opened, not \"{}\"", *scheme)));
    auto parsed = url::Url::parse(text);
    if (!parsed) return err(refused(url_parse_error_message(parsed.error())));
    if (parsed->host().empty()) return err(refused("the URL has no host"));
    // Returns the parsed URL written out again, not the input, so the browser gets the same
    // reading of it that was checked here.
    return parsed->serialize();
}

AppResult<void> open_in_browser(const BrowserLauncher& launcher, std::string_view url) {
    // The URL is checked before the launcher, so a bad URL is reported as such even when no
    // launcher is set.
    auto target = browser_url(url);
    if (!target) return err(std::move(target).error());
    if (!launcher) return err(AppError::runtime("No browser launcher"));
    return launcher(*target);
}

BrowserLauncher default_browser_launcher() {
    return [](const std::string& url) { return open_with_xdg_open(url); };
}

}  // namespace corvane_client::data::oauth2

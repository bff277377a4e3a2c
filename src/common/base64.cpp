/*
 * Converts bytes to Base64 text and back, in the standard or the URL-safe alphabet. Encoding takes
 * three bytes at a time and handles a rest of one or two separately; decoding strips the padding,
 * then gathers six bits per character and emits a byte whenever eight are there. Malformed text
 * yields no value rather than a partial result.
 */
#include "common/base64.hpp"

#include <array>
#include <cstdint>

namespace corvane_client::base64 {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte to its index in the alphabet, or to -1 outside it, which is how decode rejects
// white space and stray '='.
constexpr std::array<std::int8_t, 256> reverse_table(std::string_view chars) {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (std::size_t i = 0; i < chars.size(); ++i) t[static_cast<unsigned char>(chars[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

}  // namespace

std::string encode(std::string_view bytes, Alphabet alphabet, bool pad) {
    const std::string_view chars = alphabet == Alphabet::Standard ? kStandard : kUrlSafe;
    std::string out;
    // The padded length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += chars[n >> 18 & 63];
        out += chars[n >> 12 & 63];
        out += chars[n >> 6 & 63];
        out += chars[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = byte(i) << 16;
        out += chars[n >> 18 & 63];
        out += chars[n >> 12 & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8;
        out += chars[n >> 18 & 63];
        out += chars[n >> 12 & 63];
        out += chars[n >> 6 & 63];
        if (pad) out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text, Alphabet alphabet, bool padding_optional) {
    const auto& rev = alphabet == Alphabet::Standard ? kStandardReverse : kUrlSafeReverse;
    std::size_t padding = 0;
    if (text.size() % 4 == 0) {
        while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    }
    if (padding == 0 && text.size() % 4 != 0 && !padding_optional) return std::nullopt;
    const std::string_view body = text.substr(0, text.size() - padding);
    // One character left over carries six bits, too few for a byte.
    if (body.size() % 4 == 1) return std::nullopt;
    if (padding > 0 && body.size() % 4 + padding != 4) return std::nullopt;

    std::string out;
    out.reserve(body.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : body) {
        const int v = rev[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Fewer than eight bits are pending before each step, so 24 bits are ample and the mask
        // drops only bits already written.
        acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(acc >> bits & 0xFF);
        }
    }
    // "TQ" decodes to "M" with four zero bits left; "TR" leaves 0001 and is refused, so each byte
    // string has one accepted spelling apart from padding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// User "a" with password "b" becomes "a:b", encoded as "YTpi".
std::string basic_credentials(std::string_view user, std::string_view password) {
    std::string pair;
    pair.reserve(user.size() + 1 + password.size());
    pair.append(user).append(":").append(password);
    return encode(pair);
}

}  // namespace corvane_client::base64

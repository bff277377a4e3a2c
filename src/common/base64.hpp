// Base64 (RFC 4648) in the standard and the URL-safe alphabet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane_client::base64 {

enum class Alphabet { Standard, UrlSafe };

// Encodes bytes; `pad` adds '=' up to a multiple of four characters.
std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::Standard, bool pad = true);
inline std::string encode_url(std::string_view bytes, bool pad = false) {
    return encode(bytes, Alphabet::UrlSafe, pad);
}

// Decodes strictly: only characters of the alphabet, no white space, unused
// low bits of the last character zero. With `padding_optional` the '='
// padding may be left off; when present it must be complete.
std::optional<std::string> decode(std::string_view text, Alphabet alphabet = Alphabet::Standard,
                                  bool padding_optional = false);
inline std::optional<std::string> decode_url(std::string_view text) {
    return decode(text, Alphabet::UrlSafe, true);
}

// The credentials of HTTP Basic authentication (RFC 7617 section 2): the
// Base64 of user-id ":" password, as Authorization and Proxy-Authorization
// carry them after "Basic ".
std::string basic_credentials(std::string_view user, std::string_view password);

}  // namespace corvane_client::base64

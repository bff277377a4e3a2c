// Redaction and scrubbing: pure functions that take credentials out of what
// the program stores, exports, prints, shows or sends elsewhere.
//
// - Name tests decide by its name whether a query parameter, JSON member or
//   HTTP header carries a credential.
// - Redaction puts the marker "__redacted__" in place of the values found
//   under such names, in URLs, query strings, header lists and JSON texts.
// - Scrubbing replaces known secret values (collected by the caller) wherever
//   they occur in a text, also JSON-escaped and percent-encoded, and inside
//   Base64 bodies.
//
// Nothing here reads the credential store, logs, fails or keeps state; any
// thread may call these at any time.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane_client::redact {

// The 12-character text that stands where a secret value was removed.
inline constexpr std::string_view kRedacted = "__redacted__";
// The prefix of a secret placeholder: a saved header or parameter value
// whose real value lives in the credential store ("request_field" entries).
// The prefix is followed by 32 hexadecimal digits, the entry's field name.
inline constexpr std::string_view kSecretFieldPrefix = "__corvane_secret_field_";
// Nesting depth at which the JSON walk starts: four levels of JSON texts held
// inside JSON strings are opened below the top-level text.
inline constexpr unsigned kJsonRedactDepth = 4;

using HeaderPair = std::pair<std::string, std::string>;

// ---- name tests -------------------------------------------------------------

// A lower-case name that carries a credential: one of the listed words
// ("token", "api_key", "client_secret", ...) or ending in "_token",
// "_secret", "_password", "_key", "_signature" or "-signature".
bool is_sensitive_key(std::string_view lower_name);
// A raw query parameter or variable name: percent-decoded (the raw name when
// the decoded bytes are not UTF-8), ASCII lower-cased, then is_sensitive_key.
bool is_sensitive_param_name(std::string_view raw_name);
// Exactly the 13 credential header names ("authorization", "cookie",
// "x-api-key", ...); the name must already be lower-case.
bool is_sensitive_header_lower(std::string_view lower_name);
// is_sensitive_header_lower of the ASCII lower-case form.
bool is_sensitive_header(std::string_view name);

// The inner name of a "{{name}}" variable placeholder (untrimmed), or none:
// at least 4 bytes, "{{" ... "}}", inner text not blank and free of braces.
std::optional<std::string> template_placeholder_name(std::string_view text);
// A value that redaction and the credential store leave alone: a "{{name}}"
// placeholder, "Basic " or "Bearer " (any case, one space) followed by one,
// or a complete secret placeholder (prefix plus exactly 32 hex digits).
bool is_preserved_secret_value(std::string_view value);

// ---- URLs and query strings ----------------------------------------------

// The URL text (not parsed or normalised) with the userinfo of its authority
// replaced by the marker and the values of sensitive query parameters
// redacted; the fragment stays. With keep_placeholders, query values that
// decode to a preserved secret value stay.
std::string redact_url(std::string_view url, bool keep_placeholders);
// A query without "?": every "&"-separated piece through redact_query_pair.
std::string redact_query_string(std::string_view query, bool keep_placeholders);
// One "name=value" piece; a bare name is never redacted.
std::string redact_query_pair(std::string_view piece, bool keep_placeholders);

// ---- JSON -----------------------------------------------------------------

// A JSON text redacted and written compact (members in ascending name
// order); the text unchanged when it is not JSON or nothing was redacted.
std::string redact_json_text(std::string_view text);
// The same redaction, but only the redacted string values are rewritten:
// the text keeps its blanks, member order and number forms. A text whose
// layout cannot be kept (a member name repeated in one object) is written
// compact, with only the last value of a repeated name, so that no earlier
// value under a credential name survives.
std::string redact_json_text_keeping_layout(std::string_view text);
// A JSON object or array text redacted at the given depth, or none when the
// text is no object/array, does not parse or had nothing to redact.
std::optional<std::string> redact_json_body_text(std::string_view text, unsigned depth);
// The JSON walk: changes the value in place, true when anything changed.
bool redact_json_value(nlohmann::json& value, unsigned depth);
// For an object: each listed member (exact name) holding a non-empty string
// gets the marker. Not walked further. True when anything changed.
bool redact_named_string_fields(nlohmann::json& value, std::initializer_list<std::string_view> names);

// ---- scrubbing ------------------------------------------------------------

// Each secret of at least 3 bytes, in list order, replaced by the marker in
// its raw, its JSON-escaped and its percent-encoded form.
std::string scrub_secret_values(std::string_view text, std::span<const std::string> secrets);
// A URL of a resolved request as it is stored, printed and shown: redact_url
// (no placeholders kept), then the secret values scrubbed.
std::string redact_sent_url(std::string_view url, std::span<const std::string> secrets);
// A body fit for storage or output. Text: redact_json_text, then scrubbing.
// Base64 (strict standard alphabet with padding): decoded, secret bytes
// replaced, encoded again; a body that does not decode becomes empty when a
// secret of 3 bytes or more is given (unchanged when none is).
std::string sanitize_body_text(std::string_view body, bool is_base64, std::span<const std::string> secrets);
// The same for a body the caller gives up: a text with nothing to take out
// (the usual case) comes back in its own buffer, and secrets are replaced
// in it, so a large body is not held twice.
std::string sanitize_owned_body_text(std::string body, bool is_base64, std::span<const std::string> secrets);

// The decoded password of a URL's user information (valid UTF-8 only):
// zero or one text.
std::vector<std::string> url_password_secrets(std::string_view url_text);
// What the user information of a URL puts on the wire when it is sent as
// credentials: the decoded password, then the Basic form of the decoded
// user name and password. Nothing without a password, or when a decoded
// text is not valid UTF-8.
std::vector<std::string> user_info_secrets(std::string_view url_text);
// The same for a proxy address, read as the engine reads it (with
// "http://" in front when it has no scheme: "user:pw@proxy:3128").
std::vector<std::string> proxy_address_secrets(std::string_view text);

// ---- headers --------------------------------------------------------------

// The secret values a header carries: always the whole value first, then
// the cookie values of "cookie" (each pair) and "set-cookie" (first pair),
// and the credentials after "Basic "/"Bearer " of "authorization" and
// "proxy-authorization".
std::vector<std::string> header_secret_values(std::string_view name, std::string_view value);

// The header pairs with the values of credential headers, of the names in
// secret_header_names and of api_key_name (the ApiKey auth's key, when the
// request uses one) redacted (names compared ignoring ASCII case); every
// other value scrubbed of the secrets.
std::vector<HeaderPair> redact_header_pairs(std::span<const HeaderPair> pairs,
                                            std::span<const std::string> secret_header_names,
                                            std::optional<std::string_view> api_key_name,
                                            std::span<const std::string> secrets);

// Whether a header pair may be stored with a saved request: a credential
// header holding a literal secret may not (one holding a placeholder, a
// secret placeholder or the marker may; so may a pair with an empty name).
bool is_storable_header(const HeaderPair& pair);
// Iterator step: advances `pos` past headers that must not be stored and
// returns a copy of the next one that may, or none at the end.
std::optional<HeaderPair> next_storable_header(std::span<const HeaderPair> pairs, std::size_t& pos);
// Every storable pair, in order.
std::vector<HeaderPair> storable_headers(std::span<const HeaderPair> pairs);

// Iterator over the secret values held by a header list: for each credential
// header whose value is longer than 2 bytes, header_secret_values of it, then
// the text after "token " when the value starts with that word (any case).
// Values are not de-duplicated.
class HeaderSecretValues {
public:
    explicit HeaderSecretValues(std::span<const HeaderPair> headers) : headers_(headers) {}
    // The next value, or none at the end.
    std::optional<std::string> next();

private:
    std::span<const HeaderPair> headers_;
    std::size_t pos_ = 0;
    std::vector<std::string> pending_;
    std::size_t pending_pos_ = 0;
};
// The iterator step, as callers that keep their own state use it.
inline std::optional<std::string> next_header_secret_value(HeaderSecretValues& it) { return it.next(); }
// All values of the iterator, in order.
std::vector<std::string> header_list_secret_values(std::span<const HeaderPair> headers);

}  // namespace corvane_client::redact

/*
 * Runs declarative script steps one at a time, either on a request that is still being built or
 * against a finished response. Each of the two phase runners first offers the step to a shared
 * handler for the variable, log, encoding and hash steps, and dispatches the step itself only when
 * that handler reports false. Steps pass data to later ones through the variables in the run
 * context, so their order matters, and logs and errors collect there too. A step that does not fit
 * the phase is skipped and counts as success.
 */
#include "protocols/scripts_steps.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <re2/re2.h>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "models/lookups.hpp"

namespace corvane_client::protocols {

static constexpr std::string_view kLogTarget = "corvane_client::protocols::scripts";

using A = ScriptAction;

namespace {

// Writes the high nibble of each byte first, so the byte 0xAF becomes "af" and n bytes give 2n
// lowercase digits.
std::string to_hex(const unsigned char* data, std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0x0F];
    }
    return out;
}

// A step failure: recorded in the run's errors, then returned.
Unexpected<AppError> step_failure(ScriptRunContext& ctx, std::string text) {
    // Pushed as a copy, because the next line moves the same text into the returned error.
    ctx.errors.push_back(text);
    return err(AppError::validation(std::move(text)));
}

// Expands the variables in a step's text. The result is a plain string, so a problem met here
// cannot fail the step by itself; the interpolation is handed ctx.errors for that.
std::string resolve(ScriptRunContext& ctx, const std::string& text) {
    return interpolate_script_vars(ctx.variables, ctx.errors, text);
}

// Overwrites an existing variable of the same name, so the last step to write a name wins. The
// name is used exactly as passed.
void set_variable(ScriptRunContext& ctx, const std::string& name, std::string value) {
    ctx.variables.insert_or_assign(name, std::move(value));
}

// The decoder's account of why a text is no canonical padded Base64.
std::string base64_error(std::string_view s) {
    auto is_symbol = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // Finds the leftmost offending byte. It is meant for text the decoder has already refused,
    // since the function has no result for valid input.
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (is_symbol(c)) continue;
        // Padding passes only in the last two positions of a text whose length is a multiple of 4.
        // In "QQ==" the first '=' is at i = 2 and 2 + 2 >= 4 holds; in "Q=Q=" it is at i = 1 and 3
        // >= 4 fails, which gives "Invalid padding".
        if (c == '=' && i + 2 >= s.size() && s.size() % 4 == 0) continue;
        if (c == '=') return "Invalid padding";
        // An unsigned char is formatted as a number, so "a b=" reports symbol 32 at offset 1.
        return fmt::format("Invalid symbol {}, offset {}.", c, i);
    }
    if (s.size() % 4 != 0) return "Invalid padding";
    // Alphabet, padding position and length have passed by now. "QR==" gets this far: its R has
    // low bits set that do not belong to the single decoded byte.
    return "Invalid last symbol";
}

// Compiles a pattern with Perl-like syntax (no look-around, no
// back-references; matching time is linear in the subject).
std::unique_ptr<RE2> compile(const std::string& pattern, std::string& error) {
    RE2::Options opts;
    // RE2 logs pattern errors by default; here the caller gets the text through the error argument
    // instead.
    opts.set_log_errors(false);
    auto re = std::make_unique<RE2>(pattern, opts);
    // RE2 does not throw on a bad pattern, so ok() has to be checked before the object is used for
    // matching. A null result means error has been filled in; on success error is left untouched.
    if (!re->ok()) {
        error = re->error();
        return nullptr;
    }
    return re;
}

// The first match's group 1 when that group took part, else the whole match.
std::optional<std::string> first_match(const RE2& re, std::string_view subject) {
    std::array<re2::StringPiece, 2> groups;
    // The count includes the whole match as entry 0. A pattern without groups gives 1, and one
    // with three groups gives min(3, 1) + 1 = 2, which is as many as the array holds.
    int n = std::min(re.NumberOfCapturingGroups(), 1) + 1;
    if (!re.Match(subject, 0, subject.size(), RE2::UNANCHORED, groups.data(), n)) return std::nullopt;
    // A group that took no part has a null data pointer, while one that matched the empty text
    // does not. So "a|(b)" on "a" yields the whole match "a", and "x()" on "x" yields an empty
    // string.
    if (n == 2 && groups[1].data() != nullptr) return std::string(groups[1]);
    return std::string(groups[0]);
}

// The first `max` bytes of a text, cut back to a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    // The text is longer than max, so s[end] is in range. Stepping back over continuation bytes
    // drops a split character whole: with max 100 and a two-byte character at bytes 99 and 100,
    // end moves to 99 and that character is left out.
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// The comparison is exact, so the caller has to upper-case the text first.
bool is_known_method(std::string_view upper) {
    static constexpr std::array<std::string_view, 9> kMethods = {"GET",   "PUT",   "POST",   "HEAD",   "PATCH",
                                                                 "TRACE", "DELETE", "OPTIONS", "CONNECT"};
    return std::find(kMethods.begin(), kMethods.end(), upper) != kMethods.end();
}

// Appends a pair and leaves existing ones alone, even under the same key: a=2 added to "?a=1"
// gives "?a=1&a=2".
void set_query(models::HttpRequest& request, const std::string& key, const std::string& value) {
    auto parsed = url::Url::parse(request.url);
    if (parsed) {
        std::string pair = url::form_urlencoded_byte_serialize(key) + "=" + url::form_urlencoded_byte_serialize(value);
        const auto& q = parsed->query();
        // A missing query and an empty one both take the bare pair, so a URL ending in "?" does
        // not end up with "?&k=v".
        if (!q) parsed->set_query(pair);
        else if (q->empty()) parsed->set_query(pair);
        else parsed->set_query(*q + "&" + pair);
        request.url = parsed->serialize();
        return;
    }
    // Fallback for a text that does not parse as a URL: the pair is joined on as plain text,
    // without form encoding. The first pair gets '?', later ones '&'.
    request.url += request.url.find('?') == std::string::npos ? '?' : '&';
    request.url += key;
    request.url += '=';
    request.url += value;
}

// Writes one value at a path inside the JSON body. A missing or unparsable body starts as an empty
// object, so its former text is replaced.
void set_body_json(models::HttpRequest& request, const std::string& path, const std::string& value_text) {
    nlohmann::json root = nlohmann::json::object();
    if (request.body) {
        if (auto parsed = parse_json_text(*request.body)) root = std::move(*parsed);
    }
    nlohmann::json value;
    // The text is taken as JSON when it parses, otherwise as a string: 42 is stored as a number,
    // "42" with its quotes as a string, and hello as the string "hello".
    if (auto parsed = parse_json_text(value_text)) value = std::move(*parsed);
    else value = value_text;

    auto segments = parse_json_path(path);
    // Walks down from the root one segment at a time; cur points into root, so changes made
    // through it land in the document written out below. A segment that does not fit the current
    // node ends the walk without an error.
    nlohmann::json* cur = &root;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        if (const auto* key = std::get_if<JsonPathSegment::Key>(&segments[i].segment)) {
            if (!cur->is_object()) break;
            if (last) {
                (*cur)[key->name] = std::move(value);
                break;
            }
            auto it = cur->find(key->name);
            // Missing keys on the way are created as objects, so the path a.b on {} gives
            // {"a":{"b":value}}. If an index follows a newly created key, the walk stops there and
            // the empty object stays.
            if (it == cur->end()) it = cur->emplace(key->name, nlohmann::json::object()).first;
            cur = &*it;
        } else {
            auto idx = std::get<JsonPathSegment::Index>(segments[i].segment).index;
            if (!cur->is_array()) break;
            if (last) {
                // The value is inserted before the element at idx and replaces nothing: index 0 on
                // [1,2] gives [value,1,2]. An index equal to the size appends, and a larger one
                // changes nothing.
                if (idx <= cur->size()) cur->insert(cur->begin() + static_cast<std::ptrdiff_t>(idx), std::move(value));
                break;
            }
            // Arrays are not extended on the way down; an index on the path must already exist.
            if (idx >= cur->size()) break;
            cur = &(*cur)[static_cast<std::size_t>(idx)];
        }
    }
    // Runs after an early stop as well, so the body is rewritten in this writer's format even when
    // the value was not placed.
    json::Writer w;
    w.generic(root);
    request.body = w.take();
}

}  // namespace

// Removes every header whose name matches, not just the first, and keeps the order of the rest.
void remove_headers_ignore_case(models::HeaderList& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return text::iequals_ascii(h.first, name); });
}

// The buffer fits the largest digest OpenSSL offers; len receives the real size, 32 bytes for
// SHA-256, which gives 64 hex digits.
std::string sha256_hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return to_hex(md, len);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    static const unsigned char kEmpty = 0;
    // An empty string_view may hold a null pointer, and OpenSSL's HMAC functions can give a null
    // key a meaning of its own. An empty key is therefore passed as a valid address with length 0.
    const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
    HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), md, &len);
    return to_hex(md, len);
}

// Handles the steps that need neither request nor response. True means the step is done, false
// that the caller has to dispatch it, and an error that it failed; of these steps only the Base64
// decoding can fail.
AppResult<bool> run_transform_action(const ScriptAction& action, ScriptRunContext& ctx) {
    return std::visit(
        [&](const auto& s) -> AppResult<bool> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, A::SetVariable>) {
                set_variable(ctx, s.name, resolve(ctx, s.value));
            } else if constexpr (std::is_same_v<T, A::Log>) {
                ctx.logs.push_back(resolve(ctx, s.message));
            } else if constexpr (std::is_same_v<T, A::TransformToUpper>) {
                set_variable(ctx, s.variable, text::to_upper(resolve(ctx, s.input)));
            } else if constexpr (std::is_same_v<T, A::TransformToLower>) {
                set_variable(ctx, s.variable, text::to_lower(resolve(ctx, s.input)));
            } else if constexpr (std::is_same_v<T, A::TransformTrim>) {
                std::string input = resolve(ctx, s.input);
                set_variable(ctx, s.variable, std::string(text::trim(input)));
            } else if constexpr (std::is_same_v<T, A::EncodeBase64>) {
                set_variable(ctx, s.variable, base64::encode(resolve(ctx, s.input)));
            } else if constexpr (std::is_same_v<T, A::DecodeBase64>) {
                // Kept in a named string because base64_error scans the same text again when
                // decoding fails. In that case the variable keeps its former value.
                std::string input = resolve(ctx, s.input);
                auto decoded = base64::decode(input);
                if (!decoded) return step_failure(ctx, fmt::format("Base64 decode failed: {}", base64_error(input)));
                // Decoded bytes can be arbitrary binary, so they are turned into valid UTF-8
                // before being stored as a variable.
                set_variable(ctx, s.variable, text::to_valid_utf8(*decoded));
            } else if constexpr (std::is_same_v<T, A::HashSha256>) {
                set_variable(ctx, s.variable, sha256_hex(resolve(ctx, s.input)));
            } else if constexpr (std::is_same_v<T, A::HmacSha256>) {
                std::string key = resolve(ctx, s.key);
                std::string message = resolve(ctx, s.message);
                set_variable(ctx, s.variable, hmac_sha256_hex(key, message));
            } else {
                // A step type added to the variant without a branch still compiles and ends up
                // here. Both callers then accept it without doing anything, so a new type needs
                // its branch added by hand.
                return false;
            }
            return true;
        },
        action.step);
}

// Applies one step to the request in place. Changes made by earlier steps stay when a later one
// fails, as nothing is rolled back here.
AppResult<void> run_pre_request_action(const ScriptAction& action, models::HttpRequest& request,
                                       ScriptRunContext& ctx) {
    auto handled = run_transform_action(action, ctx);
    if (!handled) return err(std::move(handled).error());
    if (*handled) return {};
    return std::visit(
        [&](const auto& s) -> AppResult<void> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, A::SetHeader>) {
                std::string key = resolve(ctx, s.key);
                std::string value = resolve(ctx, s.value);
                // Removing before appending leaves one header of that name, whatever its case was,
                // and moves it to the end of the list. The key must not be moved from until the
                // removal is done.
                remove_headers_ignore_case(request.headers, key);
                request.headers.emplace_back(std::move(key), std::move(value));
            } else if constexpr (std::is_same_v<T, A::RemoveHeader>) {
                remove_headers_ignore_case(request.headers, resolve(ctx, s.key));
            } else if constexpr (std::is_same_v<T, A::SetBody>) {
                request.body = resolve(ctx, s.body);
            } else if constexpr (std::is_same_v<T, A::SetUrl>) {
                request.url = resolve(ctx, s.url);
            } else if constexpr (std::is_same_v<T, A::SetMethod>) {
                std::string method = resolve(ctx, s.method);
                // The check upper-cases a copy, so "get" passes, while the message quotes the text
                // as given. It comes before the assignment, so a refused method leaves the request
                // unchanged.
                if (!is_known_method(text::to_upper(method)))
                    return err(AppError::validation(fmt::format("Invalid HTTP method: {}", method)));
                request.method = models::parse_http_method(method);
            } else if constexpr (std::is_same_v<T, A::Delay>) {
                // Logs the wait and returns at once; no time passes in this function.
                LOG_INFO("Pre-request delay: {}ms (applied by request handler)", s.ms);
            } else if constexpr (std::is_same_v<T, A::IfStatus>) {
                LOG_WARN("IfStatus is only valid in post-response scripts, skipping in pre-request");
            } else if constexpr (std::is_same_v<T, A::ExtractRegex>) {
                std::string pattern = resolve(ctx, s.pattern);
                std::string error;
                auto re = compile(pattern, error);
                if (!re) return err(AppError::validation(fmt::format("Invalid regex: {}", error)));
                // Before the request the pattern is searched in the URL, as left by earlier steps.
                // Without a match the variable keeps its value and no error is recorded.
                if (auto m = first_match(*re, request.url)) set_variable(ctx, s.variable, std::move(*m));
            } else if constexpr (std::is_same_v<T, A::SetBodyJson>) {
                std::string path = resolve(ctx, s.path);
                std::string value = resolve(ctx, s.value);
                set_body_json(request, path, value);
            } else if constexpr (std::is_same_v<T, A::AssertJsonPath>) {
                LOG_WARN("AssertJsonPath is only valid in post-response scripts, skipping in pre-request");
            } else if constexpr (std::is_same_v<T, A::SetQuery>) {
                std::string key = resolve(ctx, s.key);
                std::string value = resolve(ctx, s.value);
                set_query(request, key, value);
            }
            // The assertions and the JSON and header extractions need a
            // response: skipped here.
            return {};
        },
        action.step);
}

// Checks or reads the response without changing it. Failed assertions come back as errors, whereas
// an extraction that finds nothing is noted in ctx.errors and the step still succeeds.
AppResult<void> run_post_response_action(const ScriptAction& action, const models::HttpResponse& response,
                                         ScriptRunContext& ctx) {
    auto handled = run_transform_action(action, ctx);
    if (!handled) return err(std::move(handled).error());
    if (*handled) return {};
    const std::string& body = response.body;
    return std::visit(
        [&](const auto& s) -> AppResult<void> {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, A::AssertStatus>) {
                if (response.status != s.expected)
                    return step_failure(ctx, fmt::format("Assertion failed: expected status {}, got {}", s.expected,
                                                         response.status));
            } else if constexpr (std::is_same_v<T, A::AssertHeader>) {
                const auto* h = models::find_header_ignore_case(response.headers, s.key);
                if (!h) return step_failure(ctx, fmt::format("Assertion failed: header '{}' not found", s.key));
                // Both conditions are optional and equals is tested first. With neither set, the
                // presence of the header is enough.
                if (s.equals) {
                    std::string expected = resolve(ctx, *s.equals);
                    if (h->second != expected)
                        return step_failure(ctx, fmt::format("Assertion failed: header '{}' expected '{}', got '{}'",
                                                             s.key, expected, h->second));
                }
                if (s.contains) {
                    std::string needle = resolve(ctx, *s.contains);
                    if (h->second.find(needle) == std::string::npos)
                        return step_failure(ctx, fmt::format("Assertion failed: header '{}' should contain '{}', got '{}'",
                                                             s.key, needle, h->second));
                }
            } else if constexpr (std::is_same_v<T, A::AssertBody>) {
                if (s.equals) {
                    std::string expected = resolve(ctx, *s.equals);
                    // The message quotes at most 100 bytes of the body, to keep a large response
                    // out of the error list.
                    if (body != expected)
                        return step_failure(ctx, fmt::format("Assertion failed: body expected '{}', got '{}'", expected,
                                                             utf8_prefix(body, 100)));
                }
                if (s.contains) {
                    std::string needle = resolve(ctx, *s.contains);
                    if (body.find(needle) == std::string::npos)
                        return step_failure(ctx, fmt::format("Assertion failed: body should contain '{}'", needle));
                }
            } else if constexpr (std::is_same_v<T, A::AssertJsonPath>) {
                auto doc = parse_json_text(body);
                if (!doc) return {};
                std::string path = resolve(ctx, s.path);
                auto found = lookup_json_path(*doc, path);
                if (!found) return step_failure(ctx, fmt::format("AssertJsonPath: path '{}' not found", path));
                if (s.equals) {
                    std::string expected = resolve(ctx, *s.equals);
                    if (*found != expected)
                        return step_failure(ctx, fmt::format("AssertJsonPath '{}' expected '{}', got '{}'", path, expected,
                                                             *found));
                }
                if (s.contains) {
                    std::string needle = resolve(ctx, *s.contains);
                    if (found->find(needle) == std::string::npos)
                        return step_failure(ctx, fmt::format("AssertJsonPath '{}' should contain '{}', got '{}'", path,
                                                             needle, *found));
                }
            } else if constexpr (std::is_same_v<T, A::ExtractJson>) {
                auto doc = parse_json_text(body);
                if (!doc) return {};
                std::string path = resolve(ctx, s.path);
                // An unknown path leaves the variable as it was, so later steps may still see a
                // value from an earlier one.
                if (auto found = lookup_json_path(*doc, path)) set_variable(ctx, s.variable, std::move(*found));
                else ctx.errors.push_back(fmt::format("JSON path '{}' not found", path));
            } else if constexpr (std::is_same_v<T, A::ExtractHeader>) {
                std::string name = resolve(ctx, s.header);
                if (const auto* h = models::find_header_ignore_case(response.headers, name))
                    set_variable(ctx, s.variable, h->second);
                else ctx.errors.push_back(fmt::format("Header '{}' not found", name));
            } else if constexpr (std::is_same_v<T, A::Delay>) {
                LOG_WARN("Delay is only meaningful in pre-request scripts, skipping in post-response");
            } else if constexpr (std::is_same_v<T, A::IfStatus>) {
                // Stays null when the status differs and there is no else list, and the step then
                // does nothing. With code 200 and a 404 response, the else list is chosen if
                // present.
                const std::vector<ScriptAction>* branch = nullptr;
                if (response.status == s.code) branch = &s.then_actions;
                else if (s.else_actions) branch = &*s.else_actions;
                if (branch) {
                    // Nested steps share the response and the context, and may themselves be
                    // IfStatus steps, handled by recursion. A failing one is recorded and the loop
                    // goes on, so the outer step succeeds regardless.
                    for (const auto& nested : *branch) {
                        auto r = run_post_response_action(nested, response, ctx);
                        if (!r) ctx.errors.push_back(r.error().to_string());
                    }
                }
            } else if constexpr (std::is_same_v<T, A::ExtractRegex>) {
                std::string pattern = resolve(ctx, s.pattern);
                std::string error;
                auto re = compile(pattern, error);
                // A pattern that does not compile fails the step, unlike one that compiles and
                // finds nothing in the body.
                if (!re) return step_failure(ctx, fmt::format("Invalid regex '{}': {}", pattern, error));
                if (auto m = first_match(*re, body)) set_variable(ctx, s.variable, std::move(*m));
                else ctx.errors.push_back(fmt::format("Regex pattern '{}' not found in response", pattern));
            } else if constexpr (std::is_same_v<T, A::SetBodyJson> || std::is_same_v<T, A::SetQuery>) {
                LOG_WARN("SetBodyJson/SetQuery are only meaningful in pre-request scripts, skipping in post-response");
            }
            // Request edits have no effect after the response.
            return {};
        },
        action.step);
}

}  // namespace corvane_client::protocols

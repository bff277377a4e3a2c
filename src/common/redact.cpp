#include "common/redact.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/json_text.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::redact {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "basic" or "bearer" in any ASCII case, followed by one space: the rest.
std::optional<std::string_view> after_basic_or_bearer(std::string_view value) {
    const auto space = value.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto scheme = value.substr(0, space);
    if (!text::iequals_ascii(scheme, "basic") && !text::iequals_ascii(scheme, "bearer")) return std::nullopt;
    return value.substr(space + 1);
}

bool is_secret_placeholder(std::string_view value) {
    constexpr std::size_t kDigits = 32;
    if (value.size() != kSecretFieldPrefix.size() + kDigits || !value.starts_with(kSecretFieldPrefix)) return false;
    const auto digits = value.substr(kSecretFieldPrefix.size());
    return std::all_of(digits.begin(), digits.end(), text::is_hex_digit);
}

// True when anything was replaced.
bool replace_all(std::string& text, std::string_view needle, std::string_view with) {
    if (needle.empty()) return false;
    std::size_t pos = text.find(needle);
    if (pos == std::string::npos) return false;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (pos != std::string::npos) {
        out.append(text, from, pos - from);
        out.append(with);
        from = pos + needle.size();
        pos = text.find(needle, from);
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
    return true;
}

// The secret as the JSON writer writes it inside a string literal.
std::string json_escaped(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0x0F]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    return out;
}

// The bytes one JSON escape stands for (at t[p], a backslash) and how long
// it is written: \" \\ \/ \b \f \n \r \t, or \uXXXX in either case (a
// character beyond U+FFFF as its surrogate pair).
struct Unescaped {
    char bytes[4] = {};
    std::size_t size = 0;
    std::size_t written = 0;
};

std::optional<std::uint32_t> hex4_at(std::string_view t, std::size_t p) {
    if (p + 4 > t.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = p; i < p + 4; ++i) {
        const int d = text::hex_value(t[i]);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

std::optional<Unescaped> json_escape_at(std::string_view t, std::size_t p) {
    if (p + 1 >= t.size()) return std::nullopt;
    Unescaped out;
    out.size = 1;
    out.written = 2;
    switch (t[p + 1]) {
        case '"': case '\\': case '/': out.bytes[0] = t[p + 1]; return out;
        case 'b': out.bytes[0] = '\b'; return out;
        case 'f': out.bytes[0] = '\f'; return out;
        case 'n': out.bytes[0] = '\n'; return out;
        case 'r': out.bytes[0] = '\r'; return out;
        case 't': out.bytes[0] = '\t'; return out;
        case 'u': break;
        default: return std::nullopt;
    }
    auto cp = hex4_at(t, p + 2);
    if (!cp || (*cp >= 0xDC00 && *cp <= 0xDFFF)) return std::nullopt;
    out.written = 6;
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
        if (p + 8 > t.size() || t[p + 6] != '\\' || t[p + 7] != 'u') return std::nullopt;
        const auto low = hex4_at(t, p + 8);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        out.written = 12;
    }
    out.size = text::encode_utf8(*cp, out.bytes);
    return out;
}

// What an escape of a text stands for: the byte %XX gives, a space for
// "+", the bytes of a JSON escape (\\" \\\\ \\/ \\b \\f \\n \\r \\t, \\uXXXX in
// either case, a surrogate pair beyond U+FFFF); none for what is no escape.
std::optional<Unescaped> escape_at(std::string_view t, std::size_t e) {
    if (t[e] == '\\') return json_escape_at(t, e);
    Unescaped out;
    out.size = 1;
    if (t[e] == '+') {
        out.bytes[0] = ' ';
        out.written = 1;
        return out;
    }
    if (e + 2 >= t.size()) return std::nullopt;
    const int hi = text::hex_value(t[e + 1]), lo = text::hex_value(t[e + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.bytes[0] = static_cast<char>(hi * 16 + lo);
    out.written = 3;
    return out;
}

// Finds a secret however a JSON string or a percent-encoded text spells
// it: each byte as itself or as %XX (hex digits in either case, "+" for a
// space), each character as itself or as any JSON escape of it, mixed as
// they come. The writers' own forms are cheaper to look for and are
// replaced first; this finds the rest.
class SecretSpellings {
public:
    explicit SecretSpellings(std::string_view secret) : s_(secret) {
        for (const char c : secret) holds_[static_cast<unsigned char>(c)] = true;
    }

    // Every spelling, left to right without overlaps, replaced by `with`;
    // true when any was. A spelling other than the raw bytes has a first
    // escape, and the secret's bytes before what it stands for are written
    // as they are: so only the escapes of the text that stand for a byte
    // of the secret are looked at, each with every place of the secret
    // that holds what it stands for.
    bool replace_all(std::string& text, std::string_view with) {
        std::string out;
        std::size_t copied = 0;
        Escapes escapes(text, s_.find(' ') != std::string_view::npos);
        for (std::size_t e = escapes.next(0); e < text.size(); e = escapes.next(e + 1)) {
            if (e < copied) continue;
            const auto found = spelling_around(text, e, copied);
            if (!found) continue;
            out.append(text, copied, found->first - copied);
            out.append(with);
            copied = found->second;
        }
        if (copied == 0) return false;
        out.append(text, copied, std::string::npos);
        text = std::move(out);
        return true;
    }

private:
    // The places of '\\', '%' and (when a space is wanted) '+' in a text,
    // in order, each found by a fast search for that byte alone.
    class Escapes {
    public:
        Escapes(std::string_view t, bool plus) : t_(t) {
            for (int i = 0; i < 3; ++i) next_[i] = i < 2 || plus ? t.find(kBytes[i]) : std::string_view::npos;
        }
        // The first place at or after `from`, npos when there is none.
        std::size_t next(std::size_t from) {
            std::size_t nearest = std::string_view::npos;
            for (int i = 0; i < 3; ++i) {
                if (next_[i] != std::string_view::npos && next_[i] < from) next_[i] = t_.find(kBytes[i], from);
                nearest = std::min(nearest, next_[i]);
            }
            return nearest;
        }

    private:
        static constexpr char kBytes[3] = {'\\', '%', '+'};
        std::string_view t_;
        std::size_t next_[3];  // npos once none is left
    };

    // [start, end) of a spelling whose first escape is t[e], starting at or
    // after `from`; the one that starts first.
    std::optional<std::pair<std::size_t, std::size_t>> spelling_around(std::string_view t, std::size_t e,
                                                                       std::size_t from) {
        const auto escape = escape_at(t, e);
        if (!escape || !holds_[static_cast<unsigned char>(escape->bytes[0])]) return std::nullopt;
        const std::string_view what(escape->bytes, escape->size);
        // The latest place in the secret gives the earliest start.
        for (std::size_t j = s_.rfind(what); j != std::string_view::npos;
             j = j ? s_.rfind(what, j - 1) : std::string_view::npos) {
            if (j > e - from || (j > 0 && t[e - 1] != s_[j - 1])) continue;
            const std::size_t start = e - j;
            if (t.substr(start, j) != s_.substr(0, j)) continue;
            if (const auto end = spelled_from(t, e, j)) return std::pair{start, *end};
        }
        return std::nullopt;
    }

    // The end of a spelling of the secret's bytes from `k` on that starts
    // at t[pos], if any: a search over the ways each part may be written,
    // bounded so that no text makes it slow (a secret with '%', '+' or '\\'
    // of its own can be read more than one way).
    std::optional<std::size_t> spelled_from(std::string_view t, std::size_t pos, std::size_t k) {
        std::size_t budget = 8 * s_.size() + 64;
        stack_.clear();
        stack_.push_back({pos, k, 0});
        while (!stack_.empty()) {
            const Step at = stack_.back();
            if (at.k == s_.size()) return at.p;
            if (budget-- == 0) return std::nullopt;
            ++stack_.back().tried;
            if (at.p >= t.size() || at.tried == 4) {
                stack_.pop_back();
                continue;
            }
            const char c = t[at.p];
            const auto want = static_cast<unsigned char>(s_[at.k]);
            // Escapes before the byte itself, so that a secret ending in
            // '%' or '\\' takes its whole escape ("%25", "\\\\").
            switch (at.tried) {
                case 0:  // %XX
                    if (c == '%' && at.p + 2 < t.size()) {
                        const int hi = text::hex_value(t[at.p + 1]), lo = text::hex_value(t[at.p + 2]);
                        if (hi >= 0 && lo >= 0 && static_cast<unsigned>(hi * 16 + lo) == want)
                            stack_.push_back({at.p + 3, at.k + 1, 0});
                    }
                    break;
                case 1:  // a JSON escape of the whole character
                    if (c == '\\') {
                        const auto e = json_escape_at(t, at.p);
                        if (e && s_.substr(at.k, e->size) == std::string_view(e->bytes, e->size))
                            stack_.push_back({at.p + e->written, at.k + e->size, 0});
                    }
                    break;
                case 2:  // "+" for a space
                    if (c == '+' && want == ' ') stack_.push_back({at.p + 1, at.k + 1, 0});
                    break;
                default:  // the byte itself
                    if (static_cast<unsigned char>(c) == want) stack_.push_back({at.p + 1, at.k + 1, 0});
                    break;
            }
        }
        return std::nullopt;
    }

    struct Step {
        std::size_t p;  // in the text
        std::size_t k;  // in the secret
        int tried;      // ways of reading t[p] tried so far
    };
    std::string_view s_;
    std::array<bool, 256> holds_{};  // the secret's bytes
    std::vector<Step> stack_;
};

bool any_scrubbable(std::span<const std::string> secrets) {
    return std::any_of(secrets.begin(), secrets.end(), [](const std::string& s) { return s.size() >= 3; });
}

// ---- JSON reading ----------------------------------------------------------

// Deeper texts count as not JSON: the walk recurses once per level.
constexpr std::size_t kMaxJsonNesting = 128;

bool nesting_within_limit(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<nlohmann::json> parse_json(std::string_view text) {
    // The reader takes a NUL byte for the end of its input and would accept
    // what stands before it; no JSON text holds one.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    if (!nesting_within_limit(text)) return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> dump_compact(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Replace a string value by the marker; always counts as a change.
bool set_marker(nlohmann::json& value) {
    value = std::string(kRedacted);
    return true;
}

// Replace a string by the redacted JSON text it holds, if any.
bool redact_embedded_json(nlohmann::json& value, unsigned depth) {
    auto redacted = redact_json_body_text(value.get_ref<const std::string&>(), depth);
    if (!redacted) return false;
    value = std::move(*redacted);
    return true;
}

bool redact_url_string(nlohmann::json& value) {
    const auto& s = value.get_ref<const std::string&>();
    auto redacted = redact_url(s, false);
    if (redacted == s) return false;
    value = std::move(redacted);
    return true;
}

// A value other than a string under a credential name: every number and
// boolean in it becomes the marker, so does every non-empty string of an
// array; null stays; an object's members go by their own names.
bool redact_sensitive_value(nlohmann::json& value, unsigned depth) {
    if (value.is_number() || value.is_boolean()) return set_marker(value);
    if (value.is_object()) return redact_json_value(value, depth);
    bool changed = false;
    if (value.is_array()) {
        for (auto& element : value) {
            if (element.is_string()) changed |= !element.get_ref<const std::string&>().empty() && set_marker(element);
            else changed |= redact_sensitive_value(element, depth);
        }
    }
    return changed;
}

bool redact_auth_member(const std::string& variant, nlohmann::json& inner) {
    if (variant == "None") return false;
    if (variant == "Basic" || variant == "Digest") return redact_named_string_fields(inner, {"pass", "password", "secret"});
    if (variant == "ApiKey") return redact_named_string_fields(inner, {"value"});
    if (variant == "OAuth2") {
        return redact_named_string_fields(
            inner, {"access_token", "refresh_token", "id_token", "client_secret", "pkce_verifier", "device_code",
                    "user_code", "authorization_code", "code", "code_verifier", "password", "secret", "token"});
    }
    if (variant == "BearerToken") return inner.is_string() && set_marker(inner);
    if (!variant.empty() && is_sensitive_key(text::ascii_lower(variant)))
        return inner.is_string() ? set_marker(inner) : redact_sensitive_value(inner, kJsonRedactDepth);
    return redact_json_value(inner, kJsonRedactDepth);
}

bool is_header_pair_list(const nlohmann::json& list) {
    if (!list.is_array() || list.empty()) return false;
    return std::all_of(list.begin(), list.end(), [](const nlohmann::json& e) {
        return e.is_object() || (e.is_array() && !e.empty() && e.front().is_string());
    });
}

// A "headers" member: returns none when rule 7 applies instead.
std::optional<bool> redact_headers_member(nlohmann::json& value) {
    if (value.is_object()) {
        bool changed = false;
        for (auto& [name, v] : value.items()) {
            if (v.is_object() || !is_sensitive_header_lower(text::ascii_lower(name))) continue;
            changed |= v.is_string() ? set_marker(v) : redact_sensitive_value(v, 0);
        }
        return changed;
    }
    if (!is_header_pair_list(value)) return std::nullopt;
    bool changed = false;
    for (auto& element : value) {
        if (!element.is_array()) continue;
        const auto& name = element.front().get_ref<const std::string&>();
        if (name.empty() || element.size() != 2 || !element[1].is_string()) continue;
        if (is_sensitive_header_lower(text::ascii_lower(name))) changed |= set_marker(element[1]);
    }
    return changed;
}

bool redact_object_member(const std::string& name, nlohmann::json& value, unsigned depth) {
    const std::string key = text::ascii_lower(name);
    if (key == "url" || ends_with(key, "_url")) return value.is_string() && redact_url_string(value);
    if (key == "redirect_chain" || key == "redirect_chain_urls") {
        bool changed = false;
        if (value.is_array()) {
            for (auto& element : value)
                if (element.is_string()) changed |= redact_url_string(element);
        }
        return changed;
    }
    if (key == "auth") {
        if (value.is_string()) return value.get_ref<const std::string&>() != "None" && set_marker(value);
        bool changed = false;
        if (value.is_object()) {
            for (auto& [variant, inner] : value.items()) changed |= redact_auth_member(variant, inner);
        }
        return changed;
    }
    if (key == "headers") {
        if (auto handled = redact_headers_member(value)) return *handled;
    } else if (is_sensitive_header_lower(key)) {
        return value.is_string() ? set_marker(value) : redact_sensitive_value(value, depth);
    } else if (is_sensitive_key(key)) {
        if (value.is_string()) return !value.get_ref<const std::string&>().empty() && set_marker(value);
        return redact_sensitive_value(value, depth);
    }
    if (value.is_string()) return depth > 0 && redact_embedded_json(value, depth - 1);
    return redact_json_value(value, depth);
}

void add_cookie_piece_value(std::vector<std::string>& out, std::string_view piece) {
    piece = text::trim(piece);
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) return;
    auto v = piece.substr(eq + 1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    out.emplace_back(v);
}

bool name_in(std::string_view name, std::span<const std::string> names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::iequals_ascii(n, name); });
}

// Copies a JSON text and puts, in place of each string whose value differs
// between `before` (the text as parsed) and `after` (its redacted copy),
// the new value; blanks, member order and number forms stay as written.
// None when the text cannot be followed to its last byte: a repeated member
// name (whose earlier values the parsed copy does not hold), anything after
// the value, or anything else unexpected.
class LayoutKeepingRewrite {
public:
    explicit LayoutKeepingRewrite(std::string_view text) : t_(text) {}

    std::optional<std::string> run(const nlohmann::json& before, const nlohmann::json& after) {
        if (!follows(before, after)) return std::nullopt;
        out_.append(t_.substr(copied_));
        return std::move(out_);
    }

    // Whether the whole text is the one value and nothing else.
    bool follows(const nlohmann::json& before, const nlohmann::json& after) {
        if (!value(&before, &after)) return false;
        blanks();
        return pos_ == t_.size();
    }

private:
    void blanks() {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
            ++pos_;
    }
    bool at(char c) {
        blanks();
        return pos_ < t_.size() && t_[pos_] == c;
    }
    // The end of the string token that starts at pos_, or npos.
    std::size_t string_end() const {
        for (std::size_t j = pos_ + 1; j < t_.size(); ++j) {
            if (t_[j] == '\\') ++j;
            else if (t_[j] == '"') return j + 1;
        }
        return std::string_view::npos;
    }
    // The member name of the string token [pos_, end): read as written
    // unless it holds an escape.
    std::optional<std::string> name_at(std::size_t end) const {
        const auto token = t_.substr(pos_, end - pos_);
        if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
        const auto key = nlohmann::json::parse(token, nullptr, false);
        if (!key.is_string()) return std::nullopt;
        return key.get<std::string>();
    }
    static const nlohmann::json* member(const nlohmann::json* v, const std::string& key) {
        if (!v || !v->is_object()) return nullptr;
        const auto it = v->find(key);
        return it == v->end() ? nullptr : &*it;
    }
    static const nlohmann::json* element(const nlohmann::json* v, std::size_t index) {
        return v && v->is_array() && index < v->size() ? &(*v)[index] : nullptr;
    }

    // `before` is the parsed value the text at pos_ must be: a value of
    // another kind, or a container with more members or elements than the
    // parsed one holds (a repeated name), does not follow.
    bool value(const nlohmann::json* before, const nlohmann::json* after) {
        blanks();
        if (!before || pos_ >= t_.size()) return false;
        const char c = t_[pos_];
        if (c == '"') {
            const auto end = string_end();
            if (end == std::string_view::npos || !before->is_string()) return false;
            if (after && after->is_string() && *before != *after) {
                out_.append(t_.substr(copied_, pos_ - copied_));
                out_ += '"';
                out_ += json_escaped(after->get_ref<const std::string&>());
                out_ += '"';
                copied_ = end;
            }
            pos_ = end;
            return true;
        }
        if (c == '{') {
            if (!before->is_object()) return false;
            ++pos_;
            std::size_t count = 0;
            if (at('}')) return ++pos_, before->empty();
            while (true) {
                if (!at('"')) return false;
                const auto end = string_end();
                if (end == std::string_view::npos) return false;
                const auto name = name_at(end);
                if (!name) return false;
                pos_ = end;
                if (!at(':')) return false;
                ++pos_;
                if (!value(member(before, *name), member(after, *name))) return false;
                ++count;
                if (at(',')) { ++pos_; continue; }
                if (at('}')) return ++pos_, count == before->size();
                return false;
            }
        }
        if (c == '[') {
            if (!before->is_array()) return false;
            ++pos_;
            if (at(']')) return ++pos_, before->empty();
            for (std::size_t index = 0;; ++index) {
                if (!value(element(before, index), element(after, index))) return false;
                if (at(',')) { ++pos_; continue; }
                if (at(']')) return ++pos_, index + 1 == before->size();
                return false;
            }
        }
        // A number or a literal: up to the next delimiter; one that became
        // a string (the marker) is written as that string.
        if (before->is_structured() || before->is_string()) return false;
        const auto start = pos_;
        while (pos_ < t_.size() && std::string_view(",]} \t\r\n").find(t_[pos_]) == std::string_view::npos) ++pos_;
        if (pos_ == start) return false;
        if (after && after->is_string()) {
            out_.append(t_.substr(copied_, start - copied_));
            out_ += '"';
            out_ += json_escaped(after->get_ref<const std::string&>());
            out_ += '"';
            copied_ = pos_;
        }
        return true;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
    std::size_t copied_ = 0;
    std::string out_;
};

// The compact form of a redacted value, behind whatever stood in front of
// the JSON (a byte-order mark); none when it cannot be written.
std::optional<std::string> marked_compact(const MarkedJsonText& text, const nlohmann::json& value) {
    auto out = dump_compact(value);
    if (!out) return std::nullopt;
    out->insert(0, text.mark);
    return out;
}

}  // namespace

// ---- name tests -------------------------------------------------------------

bool is_sensitive_key(std::string_view name) {
    static constexpr std::array<std::string_view, 21> kWords = {
        "jwt",        "sig",          "pass",         "token",         "passwd",        "secret",
        "apikey",     "api_key",      "password",     "id_token",      "sessionid",     "signature",
        "auth_token", "session_id",   "secret_key",   "private_key",   "access_token",  "bearer_token",
        "client_secret", "refresh_token", "session_token"};
    static constexpr std::array<std::string_view, 6> kSuffixes = {"_token", "_secret", "_password",
                                                                  "_key",   "_signature", "-signature"};
    if (std::find(kWords.begin(), kWords.end(), name) != kWords.end()) return true;
    return std::any_of(kSuffixes.begin(), kSuffixes.end(), [&](std::string_view s) { return ends_with(name, s); });
}

bool is_sensitive_param_name(std::string_view raw_name) {
    std::string decoded = url::percent_decode(raw_name);
    if (!text::is_valid_utf8(decoded)) decoded = std::string(raw_name);
    return is_sensitive_key(text::ascii_lower(decoded));
}

bool is_sensitive_header_lower(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kHeaders = {
        "cookie",        "apikey",        "api-key",        "x-secret",        "x-api-key",
        "set-cookie",    "private-key",   "x-auth-token",   "x-csrf-token",    "authorization",
        "x-access-token", "x-session-token", "proxy-authorization"};
    return std::find(kHeaders.begin(), kHeaders.end(), name) != kHeaders.end();
}

bool is_sensitive_header(std::string_view name) { return is_sensitive_header_lower(text::ascii_lower(name)); }

std::optional<std::string> template_placeholder_name(std::string_view t) {
    if (t.size() < 4 || !t.starts_with("{{") || !t.ends_with("}}")) return std::nullopt;
    const auto inner = t.substr(2, t.size() - 4);
    if (text::is_blank(inner) || inner.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    return std::string(inner);
}

bool is_preserved_secret_value(std::string_view value) {
    if (template_placeholder_name(value)) return true;
    if (auto rest = after_basic_or_bearer(value); rest && template_placeholder_name(*rest)) return true;
    return is_secret_placeholder(value);
}

// ---- URLs -------------------------------------------------------------------

namespace {

std::string redact_url_text(std::string_view url, bool keep_placeholders) {
    std::string out(url);
    if (const auto scheme_end = out.find("://"); scheme_end != std::string::npos) {
        const auto start = scheme_end + 3;
        auto end = out.find_first_of("/?#", start);
        if (end == std::string::npos) end = out.size();
        const auto authority = std::string_view(out).substr(start, end - start);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            out = out.substr(0, start) + std::string(kRedacted) + out.substr(start + at);
        }
    }
    const auto q = out.find('?');
    if (q == std::string::npos) return out;
    const std::string_view rest = std::string_view(out).substr(q + 1);
    const auto hash = rest.find('#');
    const auto query = rest.substr(0, hash);
    std::string result = out.substr(0, q + 1);
    result += redact_query_string(query, keep_placeholders);
    if (hash != std::string_view::npos) result += rest.substr(hash);
    return result;
}

bool is_special_scheme(std::string_view lower) {
    return lower == "http" || lower == "https" || lower == "ws" || lower == "wss" || lower == "ftp";
}

// The URL as the engine's parser reads it, when that finds credentials in
// the text: user information other than the marker, or a query value under
// a credential name that is not redacted (the parser drops tabs and line
// breaks, which can join a name).
std::optional<url::Url> parsed_with_credentials(std::string_view text, bool keep_placeholders) {
    if (text.find_first_of("@\t\n\r") == std::string_view::npos) return std::nullopt;
    auto parsed = url::Url::parse(text);
    if (!parsed) return std::nullopt;
    const bool user_info = !parsed->password().empty() ||
                           (!parsed->username().empty() && parsed->username() != kRedacted);
    const auto& query = parsed->query();
    if (user_info || (query && redact_query_string(*query, keep_placeholders) != *query)) return std::move(*parsed);
    return std::nullopt;
}

// The user information replaced where the parser finds the authority of a
// special URL: after the scheme's ':' and any run of '/' and '\\', up to
// the first '/', '\\', '?' or '#'. None when the text does not read so.
std::optional<std::string> cut_special_user_info(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
    const auto colon = text.find(':', start);
    if (colon == std::string_view::npos || !is_special_scheme(text::ascii_lower(text.substr(start, colon - start))))
        return std::nullopt;
    auto from = colon + 1;
    while (from < text.size() && (text[from] == '/' || text[from] == '\\')) ++from;
    const auto end = std::min(text.find_first_of("/\\?#", from), text.size());
    const auto at = text.substr(from, end - from).rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string out(text.substr(0, from));
    out += kRedacted;
    out += text.substr(from + at);
    return out;
}

}  // namespace

std::string redact_url(std::string_view url, bool keep_placeholders) {
    std::string out = redact_url_text(url, keep_placeholders);
    // The text alone misses what the engine's parser also reads as a URL
    // with credentials ("https:\\user:pw@h/", "https:user:pw@h/"): its
    // reading decides, and the URL keeps its text where it can.
    auto parsed = parsed_with_credentials(out, keep_placeholders);
    if (!parsed) return out;
    if (auto cut = cut_special_user_info(out)) {
        *cut = redact_url_text(*cut, keep_placeholders);
        if (!parsed_with_credentials(*cut, keep_placeholders)) return std::move(*cut);
    }
    if (!parsed->username().empty() || !parsed->password().empty()) {
        parsed->set_username(kRedacted);
        parsed->set_password("");
    }
    if (const auto& query = parsed->query()) parsed->set_query(redact_query_string(*query, keep_placeholders));
    return parsed->serialize();
}

std::string redact_query_string(std::string_view query, bool keep_placeholders) {
    std::string out;
    out.reserve(query.size());
    std::size_t from = 0;
    while (true) {
        const auto amp = query.find('&', from);
        out += redact_query_pair(query.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from),
                                 keep_placeholders);
        if (amp == std::string_view::npos) break;
        out.push_back('&');
        from = amp + 1;
    }
    return out;
}

std::string redact_query_pair(std::string_view piece, bool keep_placeholders) {
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) return std::string(piece);
    const auto raw_name = piece.substr(0, eq);
    const auto raw_value = piece.substr(eq + 1);
    if (keep_placeholders) {
        const std::string decoded = url::percent_decode(raw_value);
        if (text::is_valid_utf8(decoded) && is_preserved_secret_value(decoded)) return std::string(piece);
    }
    auto name = raw_name;
    while (!name.empty() && name.front() == ';') name.remove_prefix(1);
    if (!raw_value.empty() && is_sensitive_param_name(name)) return std::string(raw_name) + "=" + std::string(kRedacted);
    return std::string(piece);
}

// ---- JSON -------------------------------------------------------------------

MarkedJsonText split_byte_order_mark(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const auto start = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    if (text.substr(start, kByteOrderMark.size()) != kByteOrderMark) return {{}, text};
    const auto json_start = start + kByteOrderMark.size();
    return {text.substr(0, json_start), text.substr(json_start)};
}

bool json_text_is_exact(std::string_view json, const nlohmann::json& parsed) {
    return LayoutKeepingRewrite(json).follows(parsed, parsed);
}

namespace {

// Whether redaction looks at a member of this name (lower-cased), as
// redact_object_member tells them apart.
bool name_may_redact(std::string_view lower) {
    return lower == "url" || ends_with(lower, "_url") || lower == "redirect_chain" ||
           lower == "redirect_chain_urls" || lower == "auth" || lower == "headers" ||
           is_sensitive_header_lower(lower) || is_sensitive_key(lower);
}

// True when redact_json_text returns the text as it stands, found in one
// pass without building the value: no member name that redaction looks at,
// none written with an escape or repeated in its object, and no string
// value that may hold JSON of its own (one with a bracket or an escape).
// False only means that the whole walk decides. A text that is not JSON
// comes back unchanged either way.
bool plainly_nothing_to_redact(std::string_view t) {
    constexpr std::size_t kArray = static_cast<std::size_t>(-1);
    constexpr std::size_t kMostNames = 256;
    std::vector<std::size_t> open;  // per open container: its first name's index, or kArray
    std::vector<std::string_view> names;
    std::string lower;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '{' || c == '[') {
            if (open.size() >= kMaxJsonNesting) return false;
            open.push_back(c == '{' ? names.size() : kArray);
        } else if (c == '}' || c == ']') {
            if (open.empty()) return false;
            if (open.back() != kArray) names.resize(open.back());
            open.pop_back();
        } else if (c == '"') {
            std::size_t end = i + 1;
            bool escaped = false;
            while (end < t.size() && t[end] != '"') {
                if (t[end] == '\\') {
                    escaped = true;
                    ++end;
                }
                ++end;
            }
            if (end >= t.size()) return false;
            const std::string_view content = t.substr(i + 1, end - i - 1);
            i = end;
            std::size_t next = end + 1;
            while (next < t.size() && (t[next] == ' ' || t[next] == '\t' || t[next] == '\n' || t[next] == '\r'))
                ++next;
            if (next < t.size() && t[next] == ':') {
                if (escaped || open.empty() || open.back() == kArray || names.size() >= kMostNames) return false;
                lower.assign(content);
                text::ascii_lower_in_place(lower);
                if (name_may_redact(lower)) return false;
                if (std::find(names.begin() + static_cast<std::ptrdiff_t>(open.back()), names.end(), content) !=
                    names.end())
                    return false;
                names.push_back(content);
            } else if (escaped || content.find_first_of("{[") != std::string_view::npos) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

namespace {

// redact_json_text's result, or none when the text stays as it is.
std::optional<std::string> redacted_json_text(std::string_view text) {
    if (plainly_nothing_to_redact(text)) return std::nullopt;
    const auto marked = split_byte_order_mark(text);
    auto value = parse_json(marked.json);
    if (!value) return std::nullopt;
    // A text with nothing to redact keeps its bytes only when the parsed
    // value holds all of them: of a repeated member name it holds only the
    // last value, so an earlier one (a secret next to a later empty value)
    // is dropped by the compact form.
    if (!redact_json_value(*value, kJsonRedactDepth) && json_text_is_exact(marked.json, *value)) return std::nullopt;
    return marked_compact(marked, *value);
}

}  // namespace

std::string redact_json_text(std::string_view text) {
    auto redacted = redacted_json_text(text);
    return redacted ? std::move(*redacted) : std::string(text);
}

std::string redact_json_text_keeping_layout(std::string_view text) {
    const auto marked = split_byte_order_mark(text);
    auto value = parse_json(marked.json);
    if (!value) return std::string(text);
    nlohmann::json redacted = *value;
    const bool changed = redact_json_value(redacted, kJsonRedactDepth);
    // Followed even when nothing changed: of a repeated member name the
    // parsed copy holds only the last value, and an earlier one may be a
    // secret that only the compact form drops.
    if (auto kept = LayoutKeepingRewrite(marked.json).run(*value, redacted)) {
        if (!changed) return std::string(text);
        kept->insert(0, marked.mark);
        return std::move(*kept);
    }
    auto out = marked_compact(marked, redacted);
    return out ? std::move(*out) : std::string(text);
}

std::optional<std::string> redact_json_body_text(std::string_view text, unsigned depth) {
    const auto marked = split_byte_order_mark(text::trim_start(text));
    const auto start = text::trim_start(marked.json);
    if (start.empty() || (start.front() != '{' && start.front() != '[')) return std::nullopt;
    auto value = parse_json(marked.json);
    if (!value) return std::nullopt;
    // Unchanged only when the parsed value holds every byte of the text (see
    // redact_json_text).
    if (!redact_json_value(*value, depth) && json_text_is_exact(marked.json, *value)) return std::nullopt;
    return marked_compact(marked, *value);
}

bool redact_json_value(nlohmann::json& value, unsigned depth) {
    bool changed = false;
    if (value.is_array()) {
        for (auto& element : value) {
            if (!element.is_string()) changed |= redact_json_value(element, depth);
            else if (depth > 0) changed |= redact_embedded_json(element, depth - 1);
        }
    } else if (value.is_object()) {
        for (auto& [name, member] : value.items()) changed |= redact_object_member(name, member, depth);
    }
    return changed;
}

bool redact_named_string_fields(nlohmann::json& value, std::initializer_list<std::string_view> names) {
    if (!value.is_object()) return false;
    bool changed = false;
    for (const auto name : names) {
        const auto it = value.find(name);
        if (it != value.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) changed |= set_marker(*it);
    }
    return changed;
}

// ---- scrubbing --------------------------------------------------------------

std::string redact_sent_url(std::string_view url, std::span<const std::string> secrets) {
    return scrub_secret_values(redact_url(url, false), secrets);
}

namespace {

void scrub_in_place(std::string& out, std::span<const std::string> secrets) {
    for (const auto& secret : secrets) {
        if (secret.size() < 3) continue;
        replace_all(out, secret, kRedacted);
        if (const auto escaped = json_escaped(secret); escaped != secret) replace_all(out, escaped, kRedacted);
        if (const auto encoded = url::percent_encode(secret); encoded != secret) replace_all(out, encoded, kRedacted);
        SecretSpellings(secret).replace_all(out, kRedacted);
    }
}

}  // namespace

std::string scrub_secret_values(std::string_view text, std::span<const std::string> secrets) {
    std::string out(text);
    scrub_in_place(out, secrets);
    return out;
}

std::string sanitize_body_text(std::string_view body, bool is_base64, std::span<const std::string> secrets) {
    return sanitize_owned_body_text(std::string(body), is_base64, secrets);
}

std::string sanitize_owned_body_text(std::string body, bool is_base64, std::span<const std::string> secrets) {
    if (!is_base64) {
        if (auto redacted = redacted_json_text(body)) body = std::move(*redacted);
        scrub_in_place(body, secrets);
        return body;
    }
    if (!any_scrubbable(secrets)) return body;
    auto bytes = base64::decode(body);
    if (!bytes) return std::string();
    for (const auto& secret : secrets)
        if (secret.size() >= 3) replace_all(*bytes, secret, kRedacted);
    return base64::encode(*bytes);
}

// ---- headers ----------------------------------------------------------------

std::vector<std::string> header_secret_values(std::string_view name, std::string_view value) {
    std::vector<std::string> out{std::string(value)};
    const std::string lower = text::ascii_lower(name);
    if (lower == "cookie") {
        std::size_t from = 0;
        while (true) {
            const auto semi = value.find(';', from);
            add_cookie_piece_value(out, value.substr(from, semi == std::string_view::npos ? semi : semi - from));
            if (semi == std::string_view::npos) break;
            from = semi + 1;
        }
    } else if (lower == "set-cookie") {
        add_cookie_piece_value(out, value.substr(0, value.find(';')));
    } else if (lower == "authorization" || lower == "proxy-authorization") {
        if (auto credentials = after_basic_or_bearer(value)) out.emplace_back(*credentials);
    }
    return out;
}

std::vector<HeaderPair> redact_header_pairs(std::span<const HeaderPair> pairs,
                                            std::span<const std::string> secret_header_names,
                                            std::optional<std::string_view> api_key_name,
                                            std::span<const std::string> secrets) {
    std::vector<HeaderPair> out;
    out.reserve(pairs.size());
    for (const auto& [name, value] : pairs) {
        const bool redact = is_sensitive_header(name) || name_in(name, secret_header_names) ||
                            (api_key_name && text::iequals_ascii(name, *api_key_name));
        out.emplace_back(name, redact ? std::string(kRedacted) : scrub_secret_values(value, secrets));
    }
    return out;
}

bool is_storable_header(const HeaderPair& pair) {
    const auto& [name, value] = pair;
    return name.empty() || !is_sensitive_header(name) || is_preserved_secret_value(value) || value == kRedacted;
}

std::optional<HeaderPair> next_storable_header(std::span<const HeaderPair> pairs, std::size_t& pos) {
    while (pos < pairs.size()) {
        const auto& pair = pairs[pos++];
        if (is_storable_header(pair)) return pair;
    }
    return std::nullopt;
}

std::vector<HeaderPair> storable_headers(std::span<const HeaderPair> pairs) {
    std::vector<HeaderPair> out;
    std::size_t pos = 0;
    while (auto pair = next_storable_header(pairs, pos)) out.push_back(std::move(*pair));
    return out;
}

std::optional<std::string> HeaderSecretValues::next() {
    while (pending_pos_ >= pending_.size()) {
        pending_.clear();
        pending_pos_ = 0;
        if (pos_ >= headers_.size()) return std::nullopt;
        const auto& [name, value] = headers_[pos_++];
        if (!is_sensitive_header(name) || value.size() <= 2) continue;
        pending_ = header_secret_values(name, value);
        constexpr std::string_view kToken = "token";
        if (value.find(' ') == kToken.size() &&
            text::iequals_ascii(std::string_view(value).substr(0, kToken.size()), kToken)) {
            pending_.push_back(value.substr(kToken.size() + 1));
        }
    }
    return std::move(pending_[pending_pos_++]);
}

std::vector<std::string> header_list_secret_values(std::span<const HeaderPair> headers) {
    std::vector<std::string> out;
    HeaderSecretValues it(headers);
    while (auto v = it.next()) out.push_back(std::move(*v));
    return out;
}

std::vector<std::string> url_password_secrets(std::string_view url_text) {
    auto parsed = url::Url::parse(url_text);
    if (!parsed || parsed->password().empty()) return {};
    std::string decoded = url::percent_decode(parsed->password());
    if (!text::is_valid_utf8(decoded)) return {};
    return {std::move(decoded)};
}

namespace {

std::vector<std::string> credentials_of(const std::optional<url::Url>& parsed) {
    if (!parsed || parsed->password().empty()) return {};
    std::string user = url::percent_decode(parsed->username());
    std::string password = url::percent_decode(parsed->password());
    if (!text::is_valid_utf8(user) || !text::is_valid_utf8(password)) return {};
    std::string basic = base64::basic_credentials(user, password);
    return {std::move(password), std::move(basic)};
}

}  // namespace

std::vector<std::string> user_info_secrets(std::string_view url_text) {
    auto parsed = url::Url::parse(url_text);
    return credentials_of(parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt);
}

std::vector<std::string> proxy_address_secrets(std::string_view text) {
    return credentials_of(url::read_proxy_address(text));
}

}  // namespace corvane_client::redact

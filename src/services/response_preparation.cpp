/*
 * Makes two separate results from one HTTP response: history texts with secrets taken out, and a
 * screen form that shows the body unredacted but limited in size. The worker builds the history
 * first, because the display half takes the response over. Both halves read JSON through
 * parse_tree, which turns down text nested too deep for the recursive walks; a body that is not
 * taken as JSON, form data or an image is handled as text. The image id counter is the one piece
 * of state shared between calls.
 */
#include "services/response_preparation.hpp"

#include <atomic>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "models/capped_json.hpp"
#include "common/redact.hpp"
#include "common/json_text.hpp"
#include "common/view_text.hpp"

namespace corvane_client::services {

namespace {

// Deeper JSON is shown and stored as plain text: the tree walks recurse.
constexpr std::size_t kMaxJsonDepth = view_text::kDepthLimit;

// Steps back over UTF-8 continuation bytes (10xxxxxx) so that a cut at the result splits no
// character. For the bytes 61 C3 A9 and n = 2, the byte at 2 is A9, so n drops to 1, the start of
// the two-byte character. An n at or past the end gives the whole size.
std::size_t floor_char_boundary(std::string_view s, std::size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Without a ';' find gives npos and substr keeps the whole value.
std::string_view media_type(std::string_view content_type) {
    return text::trim(content_type.substr(0, content_type.find(';')));
}

std::optional<nlohmann::json> parse_tree(std::string_view s) {
    // The reader would end the text at a NUL byte; no JSON text holds one.
    if (s.find('\0') != std::string_view::npos) return std::nullopt;
    // Tested on the text, before parsing, so that a tree too deep for the walks is never built.
    if (!view_text::nesting_within(s, kMaxJsonDepth)) return std::nullopt;
    // With exceptions turned off, bad input comes back as a discarded value instead of a throw.
    auto value = nlohmann::json::parse(s, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw on it.
std::string dump_compact(const nlohmann::json& v) {
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The result points into `headers` and lasts only as long as that tree is left unchanged. The
// first matching [name, value] pair wins; entries of another shape are passed over.
const std::string* header_value(const nlohmann::json& headers, std::string_view name) {
    if (!headers.is_array()) return nullptr;
    for (const auto& h : headers)
        if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string() &&
            text::iequals_ascii(h[0].get_ref<const std::string&>(), name))
            return &h[1].get_ref<const std::string&>();
    return nullptr;
}

bool is_form_media_type(std::string_view content_type) {
    return text::iequals_ascii(media_type(content_type), "application/x-www-form-urlencoded");
}

// Sensitive-named multipart text fields get the marker.
void redact_multipart_fields(nlohmann::json& fields) {
    if (!fields.is_array()) return;
    for (auto& field : fields) {
        if (!field.is_object()) continue;
        auto name = field.find("name");
        auto value = field.find("value");
        if (name == field.end() || value == field.end() || !name->is_string() || !value->is_object()) continue;
        auto text = value->find("Text");
        // An empty text is left alone, so the history still shows that the field was sent empty.
        if (text == value->end() || !text->is_string() || text->get_ref<const std::string&>().empty()) continue;
        if (redact::is_sensitive_param_name(name->get_ref<const std::string&>()))
            *text = std::string(redact::kRedacted);
    }
}

// Starts at 1, so the first ids differ from the 0 of a default ImageHandle. Atomic, so that calls
// on several threads get different ids.
std::atomic<std::uint64_t> g_next_image_id{1};

}  // namespace

bool scrub_json_strings(nlohmann::json& value, std::span<const std::string> secrets) {
    bool changed = false;
    if (value.is_string()) {
        auto& s = value.get_ref<std::string&>();
        std::string scrubbed = redact::scrub_secret_values(s, secrets);
        if (scrubbed != s) {
            s = std::move(scrubbed);
            changed = true;
        }
    } else if (value.is_array()) {
        // The recursive call stands before the ||: the other way round, the first change would
        // short-circuit and leave the later elements unscrubbed. The same holds for the members
        // below.
        for (auto& element : value) changed = scrub_json_strings(element, secrets) || changed;
    } else if (value.is_object()) {
        bool key_changed = false;
        for (auto& [key, member] : value.items()) {
            changed = scrub_json_strings(member, secrets) || changed;
            key_changed = key_changed || redact::scrub_secret_values(key, secrets) != key;
        }
        // A member name cannot be changed in place, so a new object is built when at least one
        // name contains a secret. Names that become equal by scrubbing share one member, and the
        // later value replaces the earlier.
        if (key_changed) {
            nlohmann::json rebuilt = nlohmann::json::object();
            // The members were scrubbed in the loop above, so here they are only moved under their
            // new names.
            for (auto& [key, member] : value.items())
                rebuilt[redact::scrub_secret_values(key, secrets)] = std::move(member);
            value = std::move(rebuilt);
            changed = true;
        }
    }
    return changed;
}

std::string history_body(std::string_view sanitized, bool is_base64, bool& cut) {
    cut = sanitized.size() > kHistoryBodyLimit;
    if (!cut) return std::string(sanitized);
    // 51,200 is a multiple of 4, so Base64 without line breaks is cut between two groups and the
    // kept part still decodes, to 38,400 bytes. A text suffix would spoil that; `cut` alone tells
    // of the loss.
    if (is_base64) return std::string(sanitized.substr(0, kHistoryBodyLimit));
    // The suffix comes on top of the limit: a cut text can be up to 51,220 bytes long.
    std::string out(sanitized.substr(0, floor_char_boundary(sanitized, kHistoryBodyLimit)));
    out += kHistoryBodyTruncatedSuffix;
    return out;
}

std::string sanitize_history_body(std::string_view body, bool is_base64, std::string_view content_type,
                                  std::span<const std::string> secrets) {
    if (!is_base64) {
        if (is_form_media_type(content_type))
            return redact::scrub_secret_values(redact::redact_query_string(body, false), secrets);
        // JSON is tried whatever the content type says, so a mislabelled JSON body is still
        // redacted by its structure. A bare string or number is not taken as a tree here and goes
        // to the plain sanitizer at the end.
        const auto marked = redact::split_byte_order_mark(body);
        if (auto tree = parse_tree(marked.json); tree && (tree->is_object() || tree->is_array())) {
            const bool redacted = redact::redact_json_value(*tree, redact::kJsonRedactDepth);
            const bool scrubbed = scrub_json_strings(*tree, secrets);
            // The body as received only when the tree holds all of it (no
            // repeated member name whose earlier value the tree dropped).
            const bool same = !redacted && !scrubbed && redact::json_text_is_exact(marked.json, *tree);
            // The byte order mark is split off for parsing and put back in front when the tree is
            // written out again.
            const std::string text = same ? std::string(body) : std::string(marked.mark) + dump_compact(*tree);
            // Secrets outside strings (a number, say) are still replaced.
            return redact::scrub_secret_values(text, secrets);
        }
    }
    return redact::sanitize_body_text(body, is_base64, secrets);
}

std::string history_request_json(std::string_view request_json, std::span<const std::string> secrets) {
    auto tree = parse_tree(request_json);
    if (!tree || !tree->is_object())
        return redact::scrub_secret_values(redact::redact_json_text(request_json), secrets);
    if (auto body = tree->find("body"); body != tree->end() && body->is_string()) {
        // Indexing the mutable tree adds a null "headers" member when there is none. header_value
        // then finds no array and returns null, so the body is left as it is. `body` stays valid,
        // since the default object type is a std::map.
        const auto& headers = (*tree)["headers"];
        const std::string* content_type = header_value(headers, "content-type");
        if (content_type && is_form_media_type(*content_type))
            *body = redact::redact_query_string(body->get_ref<const std::string&>(), false);
    }
    // Must run before the scrub below, which can rewrite the field names that this test goes by.
    if (auto fields = tree->find("multipart_fields"); fields != tree->end()) redact_multipart_fields(*fields);
    redact::redact_json_value(*tree, redact::kJsonRedactDepth);
    scrub_json_strings(*tree, secrets);
    return dump_compact(*tree);
}

// Accepts "json" itself and the "+json" suffix: "application/problem+json; charset=utf-8" loses
// its parameter, leaves the subtype "problem+json" and passes. A value without a slash is refused.
bool is_json_media_type(std::string_view content_type) {
    const std::string_view media = media_type(content_type);
    const auto slash = media.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view subtype = media.substr(slash + 1);
    if (text::iequals_ascii(subtype, "json")) return true;
    const std::string lower = text::ascii_lower(subtype);
    return lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "+json") == 0;
}

bool is_image_media_type(std::string_view content_type) {
    return text::ascii_lower(media_type(content_type)).starts_with("image/");
}

// Applies three limits in turn: total bytes, number of lines, bytes per line. `shortened` is set
// but never cleared, so a true set by the caller beforehand survives.
std::string limit_display_text(std::string text, bool& shortened) {
    if (text.size() > kDisplayTextLimit) {
        text.resize(floor_char_boundary(text, kDisplayTextLimit));
        shortened = true;
    }
    std::size_t breaks = 0;
    for (std::size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 1)) {
        if (++breaks == kDisplayLineLimit) {
            // At the 16,000th break the text ends just before it, which keeps 16,000 lines. When
            // that break is the last byte nothing follows it, and the text is left whole.
            if (pos + 1 < text.size()) {
                text.resize(pos);
                shortened = true;
            }
            break;
        }
    }
    // This pass only looks for a long line; without one the text is returned and the copy below is
    // saved.
    bool long_line = false;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = text.find('\n', start);
        // A line is measured with its break: 8,191 bytes and a '\n' are still within the limit.
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (end - start > kDisplayLineLength) {
            long_line = true;
            break;
        }
        start = end;
    }
    if (!long_line) return text;
    shortened = true;
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t nl = text.find('\n', start);
        const bool has_break = nl != std::string::npos;
        const std::size_t end = has_break ? nl + 1 : text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.size() <= kDisplayLineLength) {
            out.append(line);
        } else {
            // A 10,000-byte ASCII line keeps 8,192 bytes and gets the ellipsis, then its break
            // again, so that it does not run into the next line.
            out.append(line.substr(0, floor_char_boundary(line, kDisplayLineLength)));
            out.append("\u2026");
            if (has_break) out.push_back('\n');
        }
        start = end;
    }
    return out;
}

namespace {

// The first matching header counts. "unknown" has no slash, so it passes neither the JSON nor the
// image test, and it is no form type either.
std::string content_type_of(const models::HttpResponse& response) {
    for (const auto& [name, value] : response.headers)
        if (text::iequals_ascii(name, "content-type")) return value;
    return "unknown";
}

}  // namespace

HistoryTexts prepare_history_texts(std::span<const std::string> secrets, const models::HttpResponse& response,
                                   const std::optional<std::string>& request_json) {
    HistoryTexts out;
    const bool is_base64 = response.body_encoding == models::BodyEncoding::Base64;
    if (request_json) out.request_json = history_request_json(*request_json, secrets);
    // Sanitized in full before it is cut: a secret lying across the limit would be halved by the
    // cut and no longer match.
    const std::string sanitized = sanitize_history_body(response.body, is_base64, content_type_of(response), secrets);
    bool body_cut = false;
    std::string stored_body = history_body(sanitized, is_base64, body_cut);

    nlohmann::json record = nlohmann::json::object();
    record["body_encoding"] = is_base64 ? "Base64" : "Text";
    // Whole milliseconds, the rest dropped: 1 s and 250,999,999 ns give 1250.
    record["duration"] = response.duration.secs * 1000 + response.duration.nanos / 1'000'000;
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : response.headers) headers.push_back(nlohmann::json::array({name, value}));
    record["headers"] = std::move(headers);
    record["method"] = std::string(models::http_method_name(response.method));
    record["redirect_chain"] = response.redirect_chain;
    record["size"] = response.size;
    record["status"] = response.status;
    // True when the body was cut for the history or had already arrived incomplete.
    record["truncated"] = body_cut || response.truncated;
    record["url"] = response.url;
    redact::redact_json_value(record, redact::kJsonRedactDepth);
    scrub_json_strings(record, secrets);
    // Added after the record's redaction and scrub, because the body has had its own passes and
    // may by now be a cut text that no longer parses.
    record["body"] = std::move(stored_body);
    out.response_json = dump_compact(record);
    out.url = redact::redact_sent_url(response.url, secrets);
    return out;
}

// Tries an image, then formatted JSON, then the body as it is. `chosen` stays false when a form
// does not work out, and the next one gets its turn.
std::unique_ptr<PreparedResponse> prepare_response_display(models::HttpResponse response) {
    auto out = std::make_unique<PreparedResponse>();
    const bool is_base64 = response.body_encoding == models::BodyEncoding::Base64;
    out->content_type = content_type_of(response);

    std::string text;
    bool highlighted = false;
    bool shortened = false;
    bool chosen = false;
    // A truncated body would give a broken picture, so it is shown as text, as is one that fails
    // to decode.
    if (is_image_media_type(out->content_type) && is_base64 && !response.truncated) {
        if (auto bytes = base64::decode(response.body)) {
            out->image = ImageHandle{g_next_image_id.fetch_add(1),
                                     std::make_shared<const std::string>(std::move(*bytes))};
            text = fmt::format("[Image: {} bytes]", response.size);
            chosen = true;
        }
    }
    if (!chosen && is_json_media_type(out->content_type) && !response.truncated && !is_base64 &&
        response.body.size() <= kPrettyJsonBodyLimit) {
        if (auto tree = parse_tree(response.body)) {
            models::CappedJsonWriter writer;
            auto written = models::serialize_json_capped(*tree, writer);
            if (written) {
                text = writer.buffer.take();
            } else {
                // The writer stopped early. What it wrote is still shown, made valid UTF-8 because
                // a partial output need not end on a whole character.
                text = text::to_valid_utf8(writer.buffer.bytes());
                shortened = true;
            }
            highlighted = chosen = true;
        }
    }
    // A copy, since the response itself is moved into the result at the end with its body intact.
    if (!chosen) text = response.body;

    out->display_text = limit_display_text(std::move(text), shortened);
    out->display_shortened = shortened;
    if (highlighted) {
        out->preview_mode = PreviewMode::Highlighted;
        // Tokenized after limiting, so that the tokens belong to the text on show and not to a
        // part that was cut off.
        out->json_tokens = std::make_shared<const JsonTokens>(tokenize_json(out->display_text));
    } else {
        out->preview_mode =
            out->display_text.size() <= kPlainLargeThreshold ? PreviewMode::Plain : PreviewMode::PlainLarge;
    }
    out->response = std::move(response);
    return out;
}

std::unique_ptr<PreparedResponse> prepare_response_worker(std::vector<std::string> secrets,
                                                          models::HttpResponse response,
                                                          std::optional<std::string> request_json) {
    // Has to come before the move in the next step, which leaves `response` without usable
    // contents.
    HistoryTexts history = prepare_history_texts(secrets, response, request_json);
    auto out = prepare_response_display(std::move(response));
    out->history_url = std::move(history.url);
    out->history_response_json = std::move(history.response_json);
    out->history_request_json = std::move(history.request_json);
    return out;
}

}  // namespace corvane_client::services

/*
 * Bounds and decodes what providers send back, and holds the model tests and number formatting
 * that payload builders need. A body arrives either whole, through read_provider_body, or in
 * lines: StreamLineBuffer::append stores a piece after measuring it, then take_stream_line is
 * called until it returns none. Because append has already applied the line limit,
 * take_stream_line needs no length check of its own.
 */
#include "ai/providers/common.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.hpp"

namespace corvane_client::ai::providers {

namespace {

// The last member with this key (a repeated key counts with its last value).
json::Value last_member(const json::Value& object, std::string_view key) {
    json::Value found = nullptr;
    for (const auto& m : object.members()) {
        if (m.key == key) found = m.value;
    }
    return found;
}

std::string cap_message(std::string_view text) {
    if (text.size() <= kErrorMessageCap) return std::string(text);
    // text[n] is the first byte left out. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back: with a three-byte character at 1199 to 1201, n goes
    // from 1200 to 1199 and the character is dropped whole.
    std::size_t n = kErrorMessageCap;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

// A decimal number that fits in 32 bits, one leading plus sign allowed.
std::optional<std::uint32_t> version_number(std::string_view part) {
    // from_chars takes no plus sign, so it is removed first. The end check below then refuses text
    // such as "4x".
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

boost::asio::awaitable<Result<std::string, std::string>> read_provider_body(BodySource& body) {
    std::string bytes;
    for (;;) {
        auto piece = co_await body.next_piece();
        if (!piece) co_return unexpected("Failed to read response: " + piece.error());
        if (!*piece) break;
        const std::string& data = **piece;
        // An empty piece is not the end of the body; only a missing one is.
        if (data.empty()) continue;
        // bytes never holds more than the limit, so this cannot wrap.
        if (data.size() > kProviderBodyLimit - bytes.size()) co_return unexpected(std::string(kBodyTooLargeText));
        bytes += data;
    }
    // Checked on the whole body, since a character may be split between two pieces.
    if (!text::is_valid_utf8(bytes)) co_return unexpected(std::string(kBodyNotUtf8Text));
    co_return bytes;
}

bool StreamLineBuffer::append(std::string_view piece) {
    // Starts from the length of the unfinished line already held, so a line spread over pieces is
    // measured in full: 1048570 bytes held plus 8 more before the line feed make 1048578, over the
    // limit of 1048576.
    std::size_t rest = rest_length_;
    std::size_t pos = 0;
    bool within = true;
    for (;;) {
        const auto lf = piece.find('\n', pos);
        if (lf == std::string_view::npos) {
            rest += piece.size() - pos;
            break;
        }
        if (rest + (lf - pos) > kStreamLineLimit) within = false;
        rest = 0;
        pos = lf + 1;
    }
    if (!within || rest > kStreamLineLimit) {
        bytes_.clear();
        bytes_.shrink_to_fit();
        start_ = 0;
        rest_length_ = 0;
        overflowed_ = true;
        return false;
    }
    // Taken bytes are removed only once they make up at least half of the buffer, so an erase
    // moves no more bytes than were taken and the total cost stays linear.
    if (start_ > 0 && start_ >= bytes_.size() / 2) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
    bytes_.append(piece);
    rest_length_ = rest;
    return true;
}

std::optional<std::string> take_stream_line(StreamLineBuffer& buffer) {
    auto& bytes = buffer.bytes_;
    const auto lf = bytes.find('\n', buffer.start_);
    if (lf == std::string::npos) return std::nullopt;
    std::string_view line(bytes.data() + buffer.start_, lf - buffer.start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string out = text::to_valid_utf8(line);
    buffer.start_ = lf + 1;
    if (buffer.start_ == bytes.size()) {
        bytes.clear();
        buffer.start_ = 0;
    }
    return out;
}

std::string provider_error_message(std::string_view body) {
    auto doc = json::parse_document(body);
    if (doc && doc->is_object()) {
        json::Value found = nullptr;
        if (const auto error = last_member(*doc, "error")) {
            if (error->is_string()) {
                found = error;
            } else if (error->is_object()) {
                const auto message = last_member(*error, "message");
                if (message && message->is_string()) found = message;
            }
        }
        // These keys count only when "error" is missing or yields no string:
        // {"error":{"code":5},"detail":"x"} gives "x".
        for (std::string_view key : {"message", "detail"}) {
            if (found) break;
            const auto v = last_member(*doc, key);
            if (v && v->is_string()) found = v;
        }
        if (found) {
            const auto trimmed = text::trim(found->str());
            // A blank message falls through to the raw body, not to the next key.
            if (!trimmed.empty()) return cap_message(trimmed);
        }
    }
    const auto trimmed = text::trim(body);
    if (trimmed.empty()) return std::string(kEmptyErrorText);
    return cap_message(trimmed);
}

std::optional<std::string> stream_chunk_error(std::string_view payload) {
    auto doc = json::parse_document(payload);
    if (!doc || !doc->is_object()) return std::nullopt;
    if (last_member(*doc, "error")) return provider_error_message(payload);
    const auto type = last_member(*doc, "type");
    if (type && type->is_string() && type->str() == "error") return provider_error_message(payload);
    return std::nullopt;
}

std::vector<std::string> clean_model_ids(std::vector<std::string> ids) {
    std::erase_if(ids, [](const std::string& id) { return text::is_blank(id); });
    // unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool is_reasoning_model(std::string_view model) {
    const std::string lower = text::ascii_lower(model);
    for (std::string_view prefix : {"gpt-5", "gpt-6", "o1", "o3", "o4"}) {
        if (lower.starts_with(prefix)) return true;
    }
    return false;
}

// Older names put the version first (claude-3-5-sonnet, claude-2.1) and are accepted by prefix.
// Newer ones are family, major, minor: claude-sonnet-4-5 and claude-opus-4-6 give true,
// claude-opus-4-7 and claude-opus-5 give false. A name without a readable major number gives
// false, so its temperature is left out.
bool classify_claude_model(std::string_view model) {
    const std::string lower = text::ascii_lower(model);
    std::string_view rest = lower;
    if (rest.starts_with("claude-")) rest.remove_prefix(7);
    if (rest.starts_with("3-") || rest.starts_with("2") || rest.starts_with("instant")) return true;

    const auto first = rest.find('-');
    if (first == std::string_view::npos) return false;
    std::string_view after = rest.substr(first + 1);
    const auto second = after.find('-');
    const auto major = version_number(after.substr(0, second));
    if (!major) return false;
    std::optional<std::uint32_t> minor;
    if (second != std::string_view::npos) {
        std::string_view tail = after.substr(second + 1);
        minor = version_number(tail.substr(0, tail.find('-')));
    }
    if (!minor) return *major <= 4;
    return *major <= 3 || (*major == 4 && *minor <= 6);
}

// The result points into the caller's line and must not outlive it.
std::optional<std::string_view> sse_data_payload(std::string_view line) {
    if (!line.starts_with("data:")) return std::nullopt;
    line.remove_prefix(5);
    if (line.starts_with(' ')) line.remove_prefix(1);
    return text::trim(line);
}

void write_float32(json::Writer& w, float value) {
    if (!std::isfinite(value)) {
        w.null();
        return;
    }
    // The float's shortest digits, laid out as the writer lays out numbers.
    char buf[48];
    // Widening 0.7f directly would print as 0.699999988079071. Its shortest text is 0.7, and
    // reading that back as a double gives a value that prints as 0.7.
    const auto written = std::to_chars(buf, buf + sizeof buf, value);
    double widened = 0.0;
    std::from_chars(buf, written.ptr, widened);
    w.raw(json::format_double(widened));
}

void write_role_messages(json::Writer& w, const std::vector<ChatMessage>& messages) {
    w.begin_array();
    // System messages keep their place here, whereas build_anthropic_payload lifts them out.
    for (const auto& m : messages) {
        w.begin_object();
        w.key("role").string(chat_role_name(m.role));
        w.key("content").string(m.content);
        w.end_object();
    }
    w.end_array();
}

}  // namespace corvane_client::ai::providers

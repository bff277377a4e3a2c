// Frames, message-log entries, payload sizes and the hexadecimal text form.
#include "protocols/websocket_frames.hpp"

#include <atomic>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "common/timestamp.hpp"

namespace corvane_client::protocols::websocket {

namespace {

// Starts at 1 because fetch_add hands back the value before the increment, which makes 1 the first
// id given out.
std::atomic<std::uint64_t> g_entry_counter{1};

// Decodes one UTF-8 sequence at `i` (advancing it); an invalid byte comes
// back as itself so that it can be named in an error.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    // Plain char may be signed, and a byte above 0x7F would then turn negative and break the
    // shifts and comparisons below.
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC2 >> 5 is 0x6, so two bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gets 0. The caller must pass i <
    // s.size().
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is treated like a bad lead byte. Stepping one byte
    // keeps the caller's loop moving.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return b0;
    }
    // Drops the length bits of the lead byte; each continuation byte then adds six bits. C2 A0
    // gives 2, then (2 << 6) | 0x20 = 0xA0.
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed here, so the byte that broke the sequence is decoded
        // afresh: C3 41 yields 0xC3, then 'A'.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// One leading '+' is removed by hand because from_chars does not accept it; a second one fails the
// digit check, and a lone "+" ends up empty.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    T value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches overflow, which the digit check cannot see: 4294967296 gives none for a 32-bit T.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string_view ws_message_type_name(WsMessageType type) {
    switch (type) {
        case WsMessageType::Text: return "Text";
        case WsMessageType::Binary: return "Binary";
        case WsMessageType::Ping: return "Ping";
        case WsMessageType::Pong: return "Pong";
        case WsMessageType::Close: return "Close";
    }
    return "Text";
}

// Relaxed order is enough: ids must only be distinct, and no other data is published through the
// counter.
std::uint64_t next_ws_entry_id() { return g_entry_counter.fetch_add(1, std::memory_order_relaxed); }

// Building an entry uses up an id even if the entry is then discarded, so ids in one log may have
// gaps.
WsMessage make_ws_message(std::string_view direction, WsMessageType type, std::string data) {
    WsMessage m;
    m.id = next_ws_entry_id();
    m.direction = std::string(direction);
    m.message_type = type;
    m.data = std::move(data);
    m.timestamp = timestamp::unix_timestamp_string();
    return m;
}

WsMessage ws_message_sent_text(std::string data) { return make_ws_message(kWsSent, WsMessageType::Text, std::move(data)); }
// Raw bytes must not be passed here, since ws_message_payload_size decodes this text again to
// count the bytes.
WsMessage ws_message_sent_binary(std::string data) {
    return make_ws_message(kWsSent, WsMessageType::Binary, std::move(data));
}
WsMessage ws_message_sent_ping(std::string data) { return make_ws_message(kWsSent, WsMessageType::Ping, std::move(data)); }
WsMessage ws_message_sent_close(std::string data) {
    return make_ws_message(kWsSent, WsMessageType::Close, std::move(data));
}

// One overload per frame alternative; a new alternative in WsFrame without one stops std::visit
// from compiling.
WsMessage ws_message_received(const WsFrame& frame) {
    struct Visitor {
        WsMessage operator()(const WsFrame::Text& f) const {
            return make_ws_message(kWsReceived, WsMessageType::Text, f.text);
        }
        WsMessage operator()(const WsFrame::Binary& f) const {
            return make_ws_message(kWsReceived, WsMessageType::Binary, format_hex_bytes(f.bytes));
        }
        WsMessage operator()(const WsFrame::Ping& f) const {
            // Only the size is kept, in a form whose leading number ws_message_payload_size reads
            // back.
            return make_ws_message(kWsReceived, WsMessageType::Ping, std::to_string(f.bytes.size()) + " bytes");
        }
        WsMessage operator()(const WsFrame::Pong& f) const {
            return make_ws_message(kWsReceived, WsMessageType::Pong, std::to_string(f.bytes.size()) + " bytes");
        }
        // The close code and reason do not reach the log entry.
        WsMessage operator()(const WsFrame::Close&) const {
            return make_ws_message(kWsReceived, WsMessageType::Close, "closed");
        }
    };
    return std::visit(Visitor{}, frame.value);
}

WsMessage ws_message_auto_reply() { return make_ws_message(kWsReceived, WsMessageType::Pong, "auto-reply"); }
WsMessage ws_message_auto_ping() { return make_ws_message(kWsSent, WsMessageType::Ping, "auto-ping"); }

// ordered_json keeps insertion order, so the order of these assignments is the output order; plain
// json would sort the keys.
nlohmann::ordered_json ws_message_json(const WsMessage& message) {
    nlohmann::ordered_json j;
    j["id"] = message.id;
    j["direction"] = message.direction;
    j["message_type"] = std::string(ws_message_type_name(message.message_type));
    j["data"] = message.data;
    j["timestamp"] = message.timestamp;
    return j;
}

std::uint64_t ws_message_payload_size(const WsMessage& message) {
    switch (message.message_type) {
        case WsMessageType::Text:
        case WsMessageType::Close:
            return message.data.size();
        case WsMessageType::Binary: {
            // An empty binary payload is logged as empty text, which the parser rejects, and the
            // fallback still gives the right size, 0.
            auto bytes = parse_hex_input(message.data);
            return bytes ? bytes->size() : 0;
        }
        case WsMessageType::Ping:
        case WsMessageType::Pong: {
            // "5 bytes" splits into "5" and "bytes" and counts as 5. Labels such as "auto-ping"
            // have no leading number and count as their own length, 9.
            const auto pieces = text::split_white_space(message.data);
            if (!pieces.empty()) {
                if (auto n = parse_unsigned_u64(pieces.front())) return *n;
            }
            return message.data.size();
        }
    }
    return 0;
}

std::string format_hex_bytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two digits plus a separator per byte, one char more than needed, so the string does not
    // regrow.
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out.push_back(' ');
        // Without the unsigned cast a high byte could give a negative index into kDigits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

// Gathers all digits first and pairs them afterwards, so separators do not mark byte boundaries:
// "4 86 5" becomes 4865 and then the bytes 48 65.
AppResult<Bytes> parse_hex_input(std::string_view text) {
    std::string digits;
    for (std::size_t i = 0; i < text.size();) {
        // Remembered so that an error can quote the whole multi-byte character, not just its last
        // byte.
        const std::size_t start = i;
        const char32_t c = next_code_point(text, i);
        if (text::is_hex_digit(c)) {
            digits.push_back(static_cast<char>(c));
        } else if (text::is_white_space(c) || c == ',' || c == '-' || c == ':' || c == '_') {
            continue;
        } else if ((c == 'x' || c == 'X') && !digits.empty() && digits.back() == '0') {
            // The 0 of a "0x" prefix was already stored as a digit and is taken back here: "0x48"
            // leaves "48". An x with no 0 before it falls through to the error.
            digits.pop_back();
        } else {
            return err(AppError::validation("Invalid hex character: " +
                                            text::to_valid_utf8(text.substr(start, i - start))));
        }
    }
    if (digits.empty()) return err(AppError::validation("Hex input is empty"));
    // A lone digit needs its zero: "0x5" fails, "0x05" is accepted.
    if (digits.size() % 2 != 0) return err(AppError::validation("Hex input must contain an even number of digits"));
    Bytes out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // The first digit of a pair is the high half: '4' and '8' give (4 << 4) | 8 = 0x48.
        out.push_back(static_cast<char>((text::hex_value(digits[i]) << 4) | text::hex_value(digits[i + 1])));
    }
    return out;
}

// More lenient than parse_hex_input: each piece stands alone, a single digit is enough, and bad
// pieces raise no error. "48 ZZ 5" yields 0x48, then 0x05, then nothing.
std::optional<std::uint8_t> next_hex_token_byte(std::string_view& pieces) {
    while (!pieces.empty()) {
        const auto space = pieces.find(' ');
        std::string_view piece = pieces.substr(0, space);
        // After the last piece the view becomes empty, which ends the loop on this or the next
        // call.
        pieces = space == std::string_view::npos ? std::string_view() : pieces.substr(space + 1);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        // Two spaces in a row, or a lone "+", leave an empty piece that must not be read as zero.
        if (piece.empty()) continue;
        unsigned value = 0;
        bool ok = true;
        for (char c : piece) {
            const int v = text::hex_value(static_cast<unsigned char>(c));
            // Checking after every digit keeps value small however long the piece is: "100" goes
            // 1, 16, 256 and is rejected, while "0048" passes as 0x48.
            if (v < 0 || (value = value * 16 + static_cast<unsigned>(v)) > 0xFF) {
                ok = false;
                break;
            }
        }
        if (ok) return static_cast<std::uint8_t>(value);
    }
    return std::nullopt;
}

// The template is local to this source, so these two wrappers are how other code reaches it.
std::optional<std::uint64_t> parse_unsigned_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }
std::optional<std::uint32_t> parse_unsigned_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }

}  // namespace corvane_client::protocols::websocket

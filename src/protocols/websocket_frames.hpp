// The vocabulary a WebSocket session, the WebSocket panel and GraphQL
// subscriptions share: frames, message-log entries, the process-wide entry
// counter, payload sizes, and the hexadecimal text form in which binary
// payloads are typed, logged and shown ("48 65 6C 6C 6F").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/app_error.hpp"

namespace corvane_client::protocols::websocket {

using Bytes = std::string;  // raw bytes; no text encoding implied

// One WebSocket frame as the session exchanges it with the connection.
struct WsCloseFrame {
    std::uint16_t code = 1000;
    std::string reason;
    bool operator==(const WsCloseFrame&) const = default;
};

struct WsFrame {
    struct Text { std::string text; };
    struct Binary { Bytes bytes; };
    struct Ping { Bytes bytes; };
    struct Pong { Bytes bytes; };
    struct Close { std::optional<WsCloseFrame> frame; };
    std::variant<Text, Binary, Ping, Pong, Close> value;

    bool is_close() const { return std::holds_alternative<Close>(value); }
};

enum class WsMessageType { Text, Binary, Ping, Pong, Close };

// "Text", "Binary", "Ping", "Pong", "Close"
std::string_view ws_message_type_name(WsMessageType type);

// Directions of a log entry.
inline constexpr std::string_view kWsSent = ">";
inline constexpr std::string_view kWsReceived = "<";

// One entry of a message log.
struct WsMessage {
    std::uint64_t id = 0;
    std::string direction;  // ">" sent, "<" received
    WsMessageType message_type = WsMessageType::Text;
    std::string data;
    std::string timestamp;  // whole Unix seconds, decimal
    bool operator==(const WsMessage&) const = default;
};

// The next id of the process-wide entry counter (first value 1; atomic).
std::uint64_t next_ws_entry_id();

// A new entry with the next id and the current timestamp.
WsMessage make_ws_message(std::string_view direction, WsMessageType type, std::string data);

// Entries of frames the client sent (direction ">").
WsMessage ws_message_sent_text(std::string data);
WsMessage ws_message_sent_binary(std::string data);  // data: format_hex_bytes of the payload
WsMessage ws_message_sent_ping(std::string data);
WsMessage ws_message_sent_close(std::string data);

// The entry of a frame received from the peer (direction "<"): the text;
// the hexadecimal form of binary data; "{n} bytes" for Ping and Pong;
// "closed" for Close.
WsMessage ws_message_received(const WsFrame& frame);
// The reader's entry after answering a Ping, and the keep-alive entry.
WsMessage ws_message_auto_reply();
WsMessage ws_message_auto_ping();

// {"id", "direction", "message_type", "data", "timestamp"} in this order.
nlohmann::ordered_json ws_message_json(const WsMessage& message);

// The payload size counted and shown for an entry: byte length of Text and
// Close data; decoded byte count of Binary data (0 when not hexadecimal);
// for Ping and Pong the leading number of "{n} bytes", else the data's byte
// length.
std::uint64_t ws_message_payload_size(const WsMessage& message);

// Every byte as two upper-case hex digits, separated by single spaces.
std::string format_hex_bytes(std::string_view bytes);
// Hexadecimal digits to bytes: white space and , - : _ between digits are
// skipped, "0x" prefixes vanish. Failures (validation errors): "Hex input
// is empty", "Hex input must contain an even number of digits", "Invalid
// hex character: {}".
AppResult<Bytes> parse_hex_input(std::string_view text);

// One step of reading a logged hexadecimal text back into bytes: the text
// is cut at every single space and `pieces` (advanced past what was read)
// gives the next piece that reads as a byte in base 16 (an optional "+",
// hex digits of either case, at most FF), skipping pieces that do not;
// nothing once the pieces are used up.
std::optional<std::uint8_t> next_hex_token_byte(std::string_view& pieces);

// The standard unsigned decimal parse: an optional "+", then only ASCII
// digits, no overflow. None for anything else.
std::optional<std::uint64_t> parse_unsigned_u64(std::string_view text);
std::optional<std::uint32_t> parse_unsigned_u32(std::string_view text);

}  // namespace corvane_client::protocols::websocket

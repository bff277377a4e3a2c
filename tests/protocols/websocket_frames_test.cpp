/*
 * Checks the text forms used around WebSocket frames: hex to bytes and back, log entries made from
 * frames, the payload size worked back out of an entry's text, and strict number parsing. The hex
 * tests cover two readers, one that rejects the whole input at the first fault and one that skips
 * bad pieces. The entry tests build on the same hex form, since binary data is logged as spaced
 * pairs and sized by counting them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <thread>

#include "protocols/websocket_frames.hpp"

using namespace corvane_client;
using namespace corvane_client::protocols::websocket;

namespace {

// Takes integers so that a zero byte can be part of the data; a string built from a plain literal
// would end at it.
std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace

TEST(WebSocketHex, FormatsUpperCasePairs) {
    EXPECT_EQ(format_hex_bytes(bytes_of({0x00, 0x0A, 0xFF})), "00 0A FF");
    EXPECT_EQ(format_hex_bytes("Hello"), "48 65 6C 6C 6F");
    EXPECT_EQ(format_hex_bytes(""), "");
}

TEST(WebSocketHex, ParsesEverySpellingOfTheSameBytes) {
    // All spellings stand for the five bytes of "Hello". The last one has no separators, so a 0x
    // prefix must also be recognised directly after a finished pair.
    for (const char* text : {"48 65 6c 6c 6f", "48656C6C6F", "0x48, 0x65, 0x6c, 0x6C, 0x6f", "48:65:6c:6c:6f",
                             "48-65-6c-6c-6f", "48_65_6c_6c_6f", "\t48\n65 6C\r\n6c 6F ", "0X480x650x6c0x6c0x6f"}) {
        auto r = parse_hex_input(text);
        ASSERT_TRUE(r) << text << ": " << r.error().to_string();
        EXPECT_EQ(*r, "Hello") << text;
    }
    // A Unicode space (U+3000) separates too.
    auto wide = parse_hex_input("48\xE3\x80\x80" "65");
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, "He");
}

TEST(WebSocketHex, RejectsWithTheParserText) {
    struct Case {
        const char* input;
        const char* message;
    };
    // A 0x prefix counts as no digit, so "0x" alone is empty and "10x41" keeps 1, 4 and 1, an odd
    // number. An x without a 0 before it is an invalid character. A bad non-ASCII character is
    // reported whole, with both of its bytes.
    const Case cases[] = {
        {"", "Validation error: Hex input is empty"},
        {"0x", "Validation error: Hex input is empty"},
        {"  ,- ", "Validation error: Hex input is empty"},
        {"abc", "Validation error: Hex input must contain an even number of digits"},
        {"10x41", "Validation error: Hex input must contain an even number of digits"},
        {"x41", "Validation error: Invalid hex character: x"},
        {"1x41", "Validation error: Invalid hex character: x"},
        {"4g", "Validation error: Invalid hex character: g"},
        {"41 \xC3\xA9", "Validation error: Invalid hex character: \xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto r = parse_hex_input(c.input);
        ASSERT_FALSE(r) << c.input;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Validation);
        EXPECT_EQ(r.error().to_string(), c.message) << c.input;
    }
}

TEST(WebSocketHex, TokenReaderSkipsPiecesThatAreNoByte) {
    // The reader moves the view past what it has read, so it needs a named variable and the loop
    // ends when the view runs out. ZZ is no number and 100 is 256, too big for a byte; a plus sign
    // and leading zeros are fine, so +6c gives 0x6C and 0041 gives 0x41.
    std::string_view pieces = "48  65 ZZ 100 +6c 0041";
    std::vector<int> got;
    while (auto b = next_hex_token_byte(pieces)) got.push_back(*b);
    EXPECT_EQ(got, (std::vector<int>{0x48, 0x65, 0x6C, 0x41}));
    std::string_view none = "";
    EXPECT_FALSE(next_hex_token_byte(none));
    std::string_view plus_only = "+ -1";
    EXPECT_FALSE(next_hex_token_byte(plus_only));
}

TEST(WebSocketEntries, ReceivedFramesBecomeTheirLogText) {
    auto text = ws_message_received(WsFrame{WsFrame::Text{"hi"}});
    EXPECT_EQ(text.direction, "<");
    EXPECT_EQ(text.message_type, WsMessageType::Text);
    EXPECT_EQ(text.data, "hi");
    EXPECT_EQ(ws_message_received(WsFrame{WsFrame::Binary{bytes_of({1, 0xAB})}}).data, "01 AB");
    EXPECT_EQ(ws_message_received(WsFrame{WsFrame::Binary{""}}).data, "");
    EXPECT_EQ(ws_message_received(WsFrame{WsFrame::Ping{"abcde"}}).data, "5 bytes");
    EXPECT_EQ(ws_message_received(WsFrame{WsFrame::Pong{""}}).data, "0 bytes");
    // The code and reason of the close frame do not reach the log text, which is a fixed word.
    auto close = ws_message_received(WsFrame{WsFrame::Close{WsCloseFrame{4001, "bye"}}});
    EXPECT_EQ(close.message_type, WsMessageType::Close);
    EXPECT_EQ(close.data, "closed");
    EXPECT_FALSE(close.timestamp.empty());

    auto sent = ws_message_sent_binary("48 69");
    EXPECT_EQ(sent.direction, ">");
    EXPECT_EQ(sent.message_type, WsMessageType::Binary);
    EXPECT_EQ(ws_message_auto_ping().data, "auto-ping");
    EXPECT_EQ(ws_message_auto_ping().direction, ">");
    EXPECT_EQ(ws_message_auto_reply().direction, "<");
    EXPECT_EQ(ws_message_auto_reply().message_type, WsMessageType::Pong);
}

TEST(WebSocketEntries, IdsAreUniqueAcrossThreadsAndGrow) {
    const auto first = next_ws_entry_id();
    EXPECT_GE(first, 1u);
    std::vector<std::uint64_t> ids[4];
    std::vector<std::thread> threads;
    // Each thread fills its own vector, so the id source is the one thing they share. The vectors
    // are read after the joins. Ids must rise within a thread, and the set of 4 x 1000 shows that
    // no two threads got the same one.
    for (auto& v : ids) {
        threads.emplace_back([&v] {
            for (int i = 0; i < 1000; ++i) v.push_back(ws_message_sent_text("x").id);
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::uint64_t> all;
    for (auto& v : ids) {
        for (std::size_t i = 1; i < v.size(); ++i) EXPECT_LT(v[i - 1], v[i]);
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), 4000u);
    // The first id was taken before the threads started, so even the smallest of theirs must be
    // larger.
    EXPECT_GT(*all.begin(), first);
}

TEST(WebSocketEntries, PayloadSizeByKind) {
    auto entry = [](WsMessageType t, std::string data) { return make_ws_message("<", t, std::move(data)); };
    struct Case {
        WsMessageType type;
        const char* data;
        std::uint64_t size;
    };
    // Text and Close count bytes, so the two-byte é makes 3. Binary counts the hex pairs it can
    // read, none in "not hex". Ping and Pong use the number at the start, with or without " bytes"
    // after it, and fall back to the length of the text: "auto-ping" gives 9, and the number too
    // large for 64 bits gives 20 + 6 = 26.
    const Case cases[] = {
        {WsMessageType::Text, "h\xC3\xA9", 3},
        {WsMessageType::Close, "closed", 6},
        {WsMessageType::Binary, "48 65", 2},
        {WsMessageType::Binary, "not hex", 0},
        {WsMessageType::Ping, "7 bytes", 7},
        {WsMessageType::Pong, "+12 bytes", 12},
        {WsMessageType::Ping, "auto-ping", 9},
        {WsMessageType::Pong, "auto-reply", 10},
        {WsMessageType::Ping, "1700000000000", 1700000000000ull},
        {WsMessageType::Ping, "99999999999999999999 bytes", 26},  // beyond 64 bits: the byte length
        {WsMessageType::Pong, "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ws_message_payload_size(entry(c.type, c.data)), c.size) << c.data;
}

TEST(WebSocketEntries, JsonKeepsFieldOrder) {
    WsMessage m{7, ">", WsMessageType::Ping, "auto-ping", "1700000000"};
    // Compared as text because the order matters: a default nlohmann::json object sorts its keys
    // and would put data first.
    EXPECT_EQ(ws_message_json(m).dump(),
              R"({"id":7,"direction":">","message_type":"Ping","data":"auto-ping","timestamp":"1700000000"})");
}

TEST(WebSocketNumbers, StandardUnsignedParse) {
    EXPECT_EQ(parse_unsigned_u64("250"), 250u);
    EXPECT_EQ(parse_unsigned_u64("+250"), 250u);
    EXPECT_EQ(parse_unsigned_u64("18446744073709551615"), UINT64_MAX);
    // One leading plus is the only extra allowed. Spaces, trailing letters and a minus sign fail,
    // and so does 2^64, which is refused, not wrapped to 0.
    for (const char* bad : {"", "+", "-1", " 1", "1 ", "1a", "18446744073709551616", "++1"}) {
        EXPECT_FALSE(parse_unsigned_u64(bad)) << bad;
    }
    EXPECT_EQ(parse_unsigned_u32("4294967295"), UINT32_MAX);
    EXPECT_FALSE(parse_unsigned_u32("4294967296"));
}

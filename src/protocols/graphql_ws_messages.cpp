/*
 * Turns a client message into the JSON text of one WebSocket frame, and the text of a received
 * frame back into a ServerMessage. Reading goes in two stages: the "type" tag is looked up first
 * and becomes an index into a fixed list, then that index picks the members to expect and the
 * record to fill. The Codec specialisations at the top supply payload records that the second
 * stage reads. Failures are returned as values, and the first one ends the parse. No state is kept
 * between calls.
 */
#include "protocols/graphql_ws_messages.hpp"

#include <array>

#include "protocols/websocket_session.hpp"

namespace corvane_client::json {

using protocols::graphql::ErrorPayload;
using protocols::graphql::NextPayload;
using protocols::graphql::ServerInfoPayload;

template <> struct Codec<ErrorPayload> {
    static JResult<ErrorPayload> read(const Value& v) {
        return protocols::graphql::detail::read_error_members<ErrorPayload>(v, "struct ErrorPayload");
    }
};

template <> struct Codec<NextPayload> {
    static JResult<NextPayload> read(const Value& v) {
        return protocols::graphql::detail::read_response_members<NextPayload>(v, "struct NextPayload");
    }
};

// Both members may be absent, so an empty object reads as a ServerInfoPayload with neither name
// nor version set.
template <> struct Codec<ServerInfoPayload> {
    static JResult<ServerInfoPayload> read(const Value& v) {
        ServerInfoPayload out;
        RecordReader r(v, "struct ServerInfoPayload", {"name", "version"});
        r.optional("name", out.name);
        r.optional("version", out.version);
        // The member reads above are not checked one by one; a failure in them surfaces here, so
        // the record must not be returned before finish has been asked.
        if (auto e = r.finish()) return fail(std::move(*e));
        return out;
    }
};

}  // namespace corvane_client::json

namespace corvane_client::protocols::graphql {

namespace {

using json::RecordReader;
using json::Value;

// The "type" texts of the server's messages, in variant order.
const std::vector<std::string_view> kServerTypes = {
    "connection_ack", "next", "error", "complete", "ping", "pong", "connection_error", "server_info",
};
// Same order as kServerTypes, the alternatives of ServerMessage and the cases in read_variant:
// index 4 is "ping" there and "Ping" here. A new kind has to be added at the same place in all of
// them, or a tag would be read as another record.
constexpr std::array<std::string_view, 8> kVariantNames = {
    "ConnectionAck", "Next", "Error", "Complete", "Ping", "Pong", "ConnectionError", "ServerInfo",
};

// ConnectionAck, Ping and Pong: an optional payload; the other two: a
// required one.
template <class Variant>
json::JResult<ServerMessage> read_payload_only(RecordReader& r) {
    Variant out;
    if constexpr (std::is_same_v<decltype(out.payload), std::optional<nlohmann::json>>) {
        r.optional("payload", out.payload);
    } else {
        r.required("payload", out.payload);
    }
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return ServerMessage{std::move(out)};
}

template <class Variant>
json::JResult<ServerMessage> read_id_and_payload(RecordReader& r) {
    Variant out;
    r.required("id", out.id);
    r.required("payload", out.payload);
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return ServerMessage{std::move(out)};
}

// The variant's record from an object (the "type" member is skipped as
// unknown) or from an array of its member values.
json::JResult<ServerMessage> read_variant(std::size_t index, const Value& record) {
    const std::string expected = "struct variant ServerMessage::" + std::string(kVariantNames[index]);
    // Next and Error (1 and 2) have both members, Complete (3) has only the id, and the rest have
    // only the payload. The id goes first in the list because the array form gives values by
    // position: after the tag "next", the values "7" and {} fill id and payload.
    const bool has_id = index == 1 || index == 2 || index == 3;
    const bool has_payload = index != 3;
    std::vector<std::string_view> fields;
    if (has_id) fields.push_back("id");
    if (has_payload) fields.push_back("payload");
    RecordReader r(record, expected, fields);
    switch (index) {
        case 0: return read_payload_only<ServerMessage::ConnectionAck>(r);
        case 1: return read_id_and_payload<ServerMessage::Next>(r);
        case 2: return read_id_and_payload<ServerMessage::Error>(r);
        case 3: {
            ServerMessage::Complete out;
            r.required("id", out.id);
            if (auto e = r.finish()) return json::fail(std::move(*e));
            return ServerMessage{std::move(out)};
        }
        case 4: return read_payload_only<ServerMessage::Ping>(r);
        case 5: return read_payload_only<ServerMessage::Pong>(r);
        case 6: return read_payload_only<ServerMessage::ConnectionError>(r);
        // Only index 7 is left here, since tag_index returns nothing above the last entry of
        // kServerTypes.
        default: return read_payload_only<ServerMessage::ServerInfo>(r);
    }
}

// The tag, compared the moment it is read.
json::JResult<std::size_t> tag_index(const Value& tag) {
    if (!tag.is_string()) return json::fail(json::invalid_type(tag, "variant identifier"));
    // An exact, case-sensitive match: "ping" gives 4, while "Ping" falls through to the
    // unknown-variant failure.
    for (std::size_t i = 0; i < kServerTypes.size(); ++i)
        if (kServerTypes[i] == tag.str()) return i;
    return json::fail(json::unknown_variant(tag.str(), kServerTypes, tag.end_pos()));
}

// Messages about the variant's members carry no position.
json::Error without_position(json::Error e) {
    e.line = 0;
    e.column = 0;
    return e;
}

void write_optional_payload(json::Writer& w, const std::optional<nlohmann::json>& payload) {
    // The key is written even without a payload, so a bare Ping becomes
    // {"type":"ping","payload":null} rather than an object lacking the member.
    w.key("payload");
    if (payload) {
        w.generic(*payload);
    } else {
        w.null();
    }
}

}  // namespace

std::string graphql_ws_message_text(const ClientMessage& message) {
    json::Writer w;
    w.begin_object();
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ClientMessage::ConnectionInit>) {
                w.key("type").string("connection_init");
                write_optional_payload(w, m.payload);
            } else if constexpr (std::is_same_v<M, ClientMessage::Subscribe>) {
                w.key("type").string("subscribe");
                w.key("id").string(m.id);
                w.key("payload");
                json::write(w, m.payload);
            } else if constexpr (std::is_same_v<M, ClientMessage::Complete>) {
                w.key("type").string("complete");
                w.key("id").string(m.id);
            } else if constexpr (std::is_same_v<M, ClientMessage::Ping>) {
                w.key("type").string("ping");
                write_optional_payload(w, m.payload);
            } else {
                w.key("type").string("pong");
                write_optional_payload(w, m.payload);
            }
        },
        message.value);
    w.end_object();
    return w.take();
}

AppResult<void> send_graphql_ws_message(const websocket::WsCommandSender& commands, const ClientMessage& message) {
    // The writer replaces what it cannot encode, so writing itself never fails.
    return websocket::ws_send_text(commands, graphql_ws_message_text(message));
}

json::JResult<ServerMessage> parse_graphql_ws_message(std::string_view text) {
    auto doc = json::parse_document(text);
    if (!doc) return json::fail(std::move(doc).error());
    // v refers into doc, which must stay alive until the variant has been read.
    const Value& v = *doc;
    if (v.is_object()) {
        std::optional<std::size_t> index;
        // The loop runs on after the tag is found so that a second "type" is refused: with ping
        // followed by pong, the second key fails as a duplicate. An unknown first tag fails before
        // any later member is looked at.
        for (const auto& m : v.members()) {
            if (m.key != "type") continue;
            if (index) return json::fail(json::duplicate_field("type", m.key_end));
            auto found = tag_index(m.value);
            if (!found) return json::fail(std::move(found).error());
            index = *found;
        }
        if (!index) return json::fail(json::missing_field("type", v.end_pos()));
        auto out = read_variant(*index, v);
        if (!out) return json::fail(without_position(std::move(out).error()));
        return out;
    }
    if (v.is_array()) {
        if (v.items().empty()) return json::fail(json::missing_field("type", v.end_pos()));
        auto found = tag_index(v.items().front());
        if (!found) return json::fail(std::move(found).error());
        // The array form has the tag first and the member values after it. For ["complete","7"]
        // the slice starts at 1 with length 1, leaving ["7"], which fills the single field id.
        const json::Document rest = json::array_slice(v, 1, v.items().size() - 1);
        auto out = read_variant(*found, rest);
        if (!out) return json::fail(without_position(std::move(out).error()));
        return out;
    }
    return json::fail(json::invalid_type(v, "internally tagged enum ServerMessage"));
}

}  // namespace corvane_client::protocols::graphql

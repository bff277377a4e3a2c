// The messages of the graphql-transport-ws subprotocol: what the client
// writes (one compact JSON object per text frame) and what it reads from
// each received text frame. Besides the six server kinds of the protocol
// the reader knows "connection_error" (one error) and "server_info".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "protocols/graphql_records.hpp"
#include "protocols/websocket_channels.hpp"

namespace corvane_client::protocols::graphql {

struct ClientMessage {
    struct ConnectionInit { std::optional<nlohmann::json> payload; };
    struct Subscribe {
        std::string id;
        GraphQLRequest payload;
    };
    struct Complete { std::string id; };
    struct Ping { std::optional<nlohmann::json> payload; };
    struct Pong { std::optional<nlohmann::json> payload; };
    std::variant<ConnectionInit, Subscribe, Complete, Ping, Pong> value;
};

// One error of an Error message: locations and path kept as they came.
struct ErrorPayload {
    std::string message;
    std::vector<nlohmann::json> locations;
    std::vector<nlohmann::json> path;
    std::optional<nlohmann::json> extensions;
    bool operator==(const ErrorPayload&) const = default;
};

struct NextPayload {
    std::optional<nlohmann::json> data;
    std::vector<GraphQLError> errors;
    bool operator==(const NextPayload&) const = default;
};

struct ServerInfoPayload {
    std::optional<std::string> name;
    std::optional<std::string> version;
    bool operator==(const ServerInfoPayload&) const = default;
};

struct ServerMessage {
    struct ConnectionAck { std::optional<nlohmann::json> payload; };
    struct Next {
        std::string id;
        NextPayload payload;
    };
    struct Error {
        std::string id;
        std::vector<ErrorPayload> payload;
    };
    struct Complete { std::string id; };
    struct Ping { std::optional<nlohmann::json> payload; };
    struct Pong { std::optional<nlohmann::json> payload; };
    struct ConnectionError { ErrorPayload payload; };
    struct ServerInfo { ServerInfoPayload payload; };
    std::variant<ConnectionAck, Next, Error, Complete, Ping, Pong, ConnectionError, ServerInfo> value;
};

// {"type":"connection_init","payload":null} and the like.
std::string graphql_ws_message_text(const ClientMessage& message);

// Queues the message as one text frame; "Failed to serialize GraphQL
// message: {}" when it cannot be written, else the failure of ws_send_text.
AppResult<void> send_graphql_ws_message(const websocket::WsCommandSender& commands, const ClientMessage& message);

// The message of one received frame, or the first failure: the JSON
// reader's messages (with their position) while the frame and its "type"
// are read, then the variant's own messages (without one).
json::JResult<ServerMessage> parse_graphql_ws_message(std::string_view text);

}  // namespace corvane_client::protocols::graphql

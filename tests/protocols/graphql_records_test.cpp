// The GraphQL request and response records and the graphql-transport-ws
// messages: their written forms and what the readers accept and refuse.
#include <gtest/gtest.h>

#include "protocols/graphql_records.hpp"
#include "protocols/graphql_ws_messages.hpp"

namespace {

using namespace corvane_client::protocols::graphql;
using nlohmann::json;

// Success gives an empty text, so a body that is accepted by mistake fails against any expected
// message.
std::string error_of_response(std::string_view body) {
    auto r = parse_graphql_response(body);
    return r ? "" : r.error().to_string();
}

TEST(GraphQLRecords, RequestWrittenCompactAndPretty) {
    // Both optional members are absent here, and the writer leaves them out instead of writing
    // null.
    const GraphQLRequest only_query{"{ a }", std::nullopt, std::nullopt};
    EXPECT_EQ(graphql_request_to_compact_json(only_query), R"({"query":"{ a }"})");
    EXPECT_EQ(*graphql_request_to_json(only_query), "{\n  \"query\": \"{ a }\"\n}");

    // Keys sorted, numbers in the shortest form, escapes of both forms.
    GraphQLRequest full{"q\n\t\"x\"\x01 é/", json::parse(R"({"b": 1.50, "a": [1e2, 100, {}]})"), "Op"};
    EXPECT_EQ(graphql_request_to_compact_json(full),
              R"({"query":"q\n\t\"x\"\u0001 é/","variables":{"a":[100.0,100,{}],"b":1.5},"operationName":"Op"})");
    EXPECT_EQ(*graphql_request_to_json(full),
              "{\n  \"query\": \"q\\n\\t\\\"x\\\"\\u0001 é/\",\n  \"variables\": {\n    \"a\": [\n      100.0,\n"
              "      100,\n      {}\n    ],\n    \"b\": 1.5\n  },\n  \"operationName\": \"Op\"\n}");

    // The stored form reads back to the same record.
    EXPECT_EQ(*parse_graphql_request(graphql_request_to_compact_json(full)), full);
}

TEST(GraphQLRecords, ResponseReading) {
    // The unknown members, `extensions` beside the data and `hasNext` in the error, are skipped
    // without a complaint. A line number of 0 is accepted as well.
    auto r = parse_graphql_response(
        R"({"data":{"x":1},"extensions":{"tracing":[1,2]},"errors":[{"message":"m","hasNext":true,
            "locations":[{"line":0,"column":3}],"path":["a",0,"0",4294967295],"extensions":{"code":"E"}}]})");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->data, json::parse(R"({"x":1})"));
    ASSERT_EQ(r->errors.size(), 1u);
    const auto& e = r->errors[0];
    EXPECT_EQ(e.locations, (std::vector<GraphQLLocation>{{0, 3}}));
    // The type of a path segment survives reading: the number 0 and the text "0" are different
    // segments. 4294967295 is the largest index that fits; the refusals below try the next number
    // up.
    const std::vector<GraphQLPathSegment> path = {{std::string("a")}, {0u}, {std::string("0")}, {4294967295u}};
    EXPECT_EQ(e.path, path);
    EXPECT_EQ(e.extensions, json::parse(R"({"code":"E"})"));

    // Absent and null data, present false, and the missing lists.
    EXPECT_FALSE(parse_graphql_response(R"({"data":null})")->data);
    EXPECT_FALSE(parse_graphql_response(R"({})")->data);
    // Only null and absence mean "no data". A false value is data, so testing the JSON value for
    // truth instead of testing for presence would lose it.
    EXPECT_EQ(parse_graphql_response(R"({"data":false})")->data, json(false));
    auto bare = parse_graphql_response(R"({"errors":[{"message":"m"}]})");
    // Missing lists read as empty ones, but missing extensions stay absent. A list written as null
    // is a different matter and is refused below.
    EXPECT_TRUE(bare->errors[0].locations.empty() && bare->errors[0].path.empty() && !bare->errors[0].extensions);

    // The array forms.
    auto arr = parse_graphql_response("[null, []]");
    // In the array form the members go by position, data first and then errors. The second may be
    // left out, as in `[1]`, and an error may be an array too, with its message first.
    ASSERT_TRUE(arr);
    EXPECT_FALSE(arr->data);
    EXPECT_TRUE(parse_graphql_response(R"([1])"));
    EXPECT_TRUE(parse_graphql_response(R"({"errors":[["m"]]})"));
}

TEST(GraphQLRecords, ResponseRefusals) {
    struct Case { const char* body; const char* message; };
    // A position names the last character read when the fault became certain. For a null in place
    // of a list that is the end of the null, column 14 in the first row; for a missing member it
    // is the closing brace, since the member could still have come until then. A repeated name is
    // refused at the end of the second name, before its value is read. An empty array fails,
    // though one element is enough.
    const Case cases[] = {
        {R"({"errors":null})", "invalid type: null, expected a sequence at line 1 column 14"},
        {R"({"errors":[{"locations":[]}]})", "missing field `message` at line 1 column 27"},
        {R"({"errors":[{"message":"m","locations":null}]})", "invalid type: null, expected a sequence at line 1 column 42"},
        {R"({"errors":[{"message":"m","locations":[{"line":-1,"column":1}]}]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 49"},
        {R"({"errors":[{"message":"m","locations":[{"line":3.0,"column":1}]}]})",
         "invalid type: floating point `3.0`, expected u32 at line 1 column 50"},
        {R"({"errors":[{"message":"m","locations":[{"line":3}]}]})", "missing field `column` at line 1 column 49"},
        {R"({"data":1,"data":2})", "duplicate field `data` at line 1 column 16"},
        {"[]", "invalid length 0, expected struct GraphQLResponse with 2 elements at line 1 column 2"},
        {"[null, [], 3]", "trailing characters at line 1 column 12"},
        {R"({"data":1} x)", "trailing characters at line 1 column 12"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of_response(c.body), c.message) << c.body;

    // Whatever is neither a text nor an index in range gives this same message, so the value at
    // fault is not named in it. Only the start is compared, which leaves the rest of the text
    // open.
    const std::string untagged = "data did not match any variant of untagged enum GraphQLPathSegment";
    for (const char* segment : {"-1", "4294967296", "1.5", "true", "null", "[]", "{}"}) {
        const std::string body = std::string(R"({"errors":[{"message":"m","path":[)") + segment + "]}]}";
        EXPECT_TRUE(error_of_response(body).starts_with(untagged)) << segment << ": " << error_of_response(body);
    }
    // Unlike a response, a request in array form must have its three elements; the shorter form is
    // not filled up with defaults.
    auto request = parse_graphql_request(R"(["{ a }"])");
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().to_string(),
              "invalid length 1, expected struct GraphQLRequest with 3 elements at line 1 column 9");
    // The message member is compared instead of the full text, and it carries no position.
    EXPECT_EQ(parse_graphql_request(R"({"query":null})").error().message, "invalid type: null, expected a string");
}

TEST(GraphQLRecords, ResponseWrittenAndAsValue) {
    GraphQLResponse empty;
    // A response writes its empty members, while a request drops the absent ones. Readers of the
    // stored form can therefore rely on both keys being there.
    EXPECT_EQ(graphql_response_to_compact_json(empty), R"({"data":null,"errors":[]})");
    GraphQLResponse one{std::nullopt, {GraphQLError{"bad", {}, {}, std::nullopt}}};
    EXPECT_EQ(graphql_response_to_compact_json(one),
              R"({"data":null,"errors":[{"message":"bad","locations":[],"path":[],"extensions":null}]})");
    // The value form must agree with the written text, including the null for absent extensions; a
    // change to one writer has to be made in the other.
    EXPECT_EQ(graphql_response_to_value(one),
              json::parse(R"({"data":null,"errors":[{"message":"bad","locations":[],"path":[],"extensions":null}]})"));

    GraphQLResponse full{json::parse(R"({"z":1,"a":2})"),
                         {GraphQLError{"m", {{1, 2}}, {{std::string("a")}, {3u}}, json::parse(R"({"c":1})")}}};
    EXPECT_EQ(graphql_response_to_compact_json(full),
              R"({"data":{"a":2,"z":1},"errors":[{"message":"m","locations":[{"line":1,"column":2}],"path":["a",3],"extensions":{"c":1}}]})");
    // The round trip holds although the keys of the data come back in another order, because JSON
    // objects compare by content.
    EXPECT_EQ(*parse_graphql_response(graphql_response_to_compact_json(full)), full);
}

// ---- graphql-transport-ws ------------------------------------------------------

TEST(GraphQLWsMessages, ClientMessagesWritten) {
    // The null payload is written out rather than dropped, and the length of 41 bytes pins the
    // exact text: no spaces, and the type ahead of the payload.
    const std::string init = graphql_ws_message_text({ClientMessage::ConnectionInit{}});
    EXPECT_EQ(init, R"({"type":"connection_init","payload":null})");
    EXPECT_EQ(init.size(), 41u);
    // The two rules for absent values meet here: the request inside the payload drops its absent
    // members, although an absent payload of a ping is written as null.
    EXPECT_EQ(graphql_ws_message_text({ClientMessage::Subscribe{"sub_1", GraphQLRequest{"subscription { a }", {}, {}}}}),
              R"({"type":"subscribe","id":"sub_1","payload":{"query":"subscription { a }"}})");
    EXPECT_EQ(graphql_ws_message_text(
                  {ClientMessage::Subscribe{"s", GraphQLRequest{"q", json::parse(R"({"n":1})"), std::string("Op")}}}),
              R"({"type":"subscribe","id":"s","payload":{"query":"q","variables":{"n":1},"operationName":"Op"}})");
    EXPECT_EQ(graphql_ws_message_text({ClientMessage::Complete{"s"}}), R"({"type":"complete","id":"s"})");
    EXPECT_EQ(graphql_ws_message_text({ClientMessage::Ping{}}), R"({"type":"ping","payload":null})");
    EXPECT_EQ(graphql_ws_message_text({ClientMessage::Pong{json::parse(R"({"n":1})")}}),
              R"({"type":"pong","payload":{"n":1}})");
}

TEST(GraphQLWsMessages, ServerMessagesRead) {
    auto ack = parse_graphql_ws_message(R"({"type":"connection_ack"})");
    ASSERT_TRUE(ack);
    // std::get throws when the message holds another alternative, so these lines check the kind of
    // message as well as its content.
    EXPECT_FALSE(std::get<ServerMessage::ConnectionAck>(ack->value).payload);
    // A null payload and a missing one read the same, so the difference cannot be recovered after
    // reading.
    EXPECT_FALSE(std::get<ServerMessage::ConnectionAck>(parse_graphql_ws_message(R"({"type":"connection_ack","payload":null})")->value).payload);

    // "type" may stand anywhere; the payload of Next reads like an answer.
    auto next = parse_graphql_ws_message(R"({"id":"s","payload":{"data":{"n":1}},"type":"next"})");
    ASSERT_TRUE(next) << next.error().to_string();
    const auto& n = std::get<ServerMessage::Next>(next->value);
    EXPECT_EQ(n.id, "s");
    EXPECT_EQ(n.payload.data, json::parse(R"({"n":1})"));
    EXPECT_TRUE(n.payload.errors.empty());

    // Error payloads keep locations and path whatever their shape.
    auto error = parse_graphql_ws_message(R"({"type":"error","id":"s","payload":[{"message":"a","locations":[5,"x"],"path":[{}]}]})");
    ASSERT_TRUE(error) << error.error().to_string();
    // These entries stay raw JSON. The same path, holding an empty object, would be refused by the
    // response reader, whose segments are typed; an error frame must not be lost over such
    // details.
    EXPECT_EQ(std::get<ServerMessage::Error>(error->value).payload[0].locations, (std::vector<json>{5, "x"}));

    auto info = parse_graphql_ws_message(R"({"type":"server_info","payload":{}})");
    ASSERT_TRUE(info);
    // The payload itself is required, as a refusal below shows, but its name may be missing.
    EXPECT_FALSE(std::get<ServerMessage::ServerInfo>(info->value).payload.name);
    // A complete message has no use for a payload, so an extra one is ignored instead of refused.
    EXPECT_TRUE(std::holds_alternative<ServerMessage::Complete>(
        parse_graphql_ws_message(R"({"type":"complete","id":"s","payload":{"x":1}})")->value));
    // The array form puts the type first and the payload second.
    auto ping = parse_graphql_ws_message(R"(["ping", {"n":1}])");
    ASSERT_TRUE(ping) << ping.error().to_string();
    EXPECT_EQ(std::get<ServerMessage::Ping>(ping->value).payload, json::parse(R"({"n":1})"));
    auto connection_error = parse_graphql_ws_message(R"({"type":"connection_error","payload":{"message":"no"}})");
    ASSERT_TRUE(connection_error);
    EXPECT_EQ(std::get<ServerMessage::ConnectionError>(connection_error->value).payload.message, "no");
}

TEST(GraphQLWsMessages, ServerMessageRefusals) {
    const std::string accepted =
        "expected one of `connection_ack`, `next`, `error`, `complete`, `ping`, `pong`, `connection_error`, `server_info`";
    struct Case { const char* frame; std::string message; };
    // The type is judged as soon as it is met: with `bogus` followed by a second type, the unknown
    // variant is reported and not the repetition. Names compare with case, so `Next` is unknown. A
    // missing type is known only at the closing brace, column 10 for the nine characters before
    // it. The frame must also be whole: a good type does not rescue an object that is cut off
    // after it.
    const Case cases[] = {
        {R"({"type":"Next","id":"s"})", "unknown variant `Next`, " + accepted + " at line 1 column 14"},
        {R"({"type":"NEXT"})", "unknown variant `NEXT`, " + accepted + " at line 1 column 14"},
        {R"({"type":"bogus","type":"next"})", "unknown variant `bogus`, " + accepted + " at line 1 column 15"},
        {R"({"type":"next","type":"next"})", "duplicate field `type` at line 1 column 21"},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {R"({"id":"s"})", "missing field `type` at line 1 column 10"},
        {"[]", "missing field `type` at line 1 column 2"},
        {R"("next")", "invalid type: string \"next\", expected internally tagged enum ServerMessage at line 1 column 6"},
        {"7", "invalid type: integer `7`, expected internally tagged enum ServerMessage at line 1 column 1"},
        // The variant's members: no position.
        {R"({"type":"next","payload":{}})", "missing field `id`"},
        {R"({"type":"next","id":"s","payload":null})", "invalid type: null, expected struct NextPayload"},
        {R"({"type":"next","id":1,"payload":{}})", "invalid type: integer `1`, expected a string"},
        {R"({"type":"next","id":"s","payload":{"errors":null}})", "invalid type: null, expected a sequence"},
        {R"({"type":"error","id":"s","payload":{"message":"m"}})", "invalid type: map, expected a sequence"},
        {R"({"type":"connection_error","payload":{}})", "missing field `message`"},
        {R"({"type":"server_info"})", "missing field `payload`"},
        {"{\"type\":\"ping\"", "EOF while parsing an object at line 1 column 14"},
    };
    for (const auto& c : cases) {
        auto r = parse_graphql_ws_message(c.frame);
        // The assertion ends the test here, because the error may be read only when the result
        // holds one.
        ASSERT_FALSE(r) << c.frame;
        EXPECT_EQ(r.error().to_string(), c.message) << c.frame;
    }
}

}  // namespace

#include "services/response_preparation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/base64.hpp"
#include "models/request.hpp"

namespace corvane_client::services {
namespace {

models::HttpResponse response_with(std::string content_type, std::string body) {
    models::HttpResponse r;
    r.url = "https://api.test/items";
    r.method = models::HttpMethod{};
    r.status = 200;
    if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
    r.size = body.size();
    r.body = std::move(body);
    r.duration = {1, 234'567'890};
    return r;
}

std::size_t count_lines(std::string_view s) { return std::count(s.begin(), s.end(), '\n') + 1; }

std::string json_body_of_size(std::size_t size) {
    std::string body = "[";
    const std::string item = R"({"id":123456,"name":"abcdefghij","ok":true},)";
    while (body.size() + item.size() + 1 < size) body += item;
    body.back() = ']';
    body.append(size - body.size(), ' ');
    return body;
}

TEST(ResponsePreparation, PrettyJsonWithTokens) {
    auto p = prepare_response_worker({}, response_with("application/json", R"({"b":1,"a":[1,2]})"), std::nullopt);
    EXPECT_EQ(p->preview_mode, PreviewMode::Highlighted);
    EXPECT_EQ(count_lines(p->display_text), 7u) << p->display_text;
    EXPECT_LT(p->display_text.find("\"a\""), p->display_text.find("\"b\""));
    EXPECT_NE(p->display_text.find("  \"a\": [\n    1,"), std::string::npos) << p->display_text;
    ASSERT_TRUE(p->json_tokens);
    const auto& t = *p->json_tokens;
    ASSERT_EQ(t.line_starts.size(), 8u);
    EXPECT_EQ(t.tokens[t.line_starts[1]], (JsonToken{2, 5, JsonTokenKind::Key}));
    EXPECT_FALSE(p->display_shortened);
    EXPECT_EQ(p->content_type, "application/json");
}

TEST(ResponsePreparation, MediaTypes) {
    const std::pair<const char*, bool> cases[] = {
        {"application/json", true},
        {"application/problem+json; charset=utf-8", true},
        {"text/JSON", true},
        {"application/jsonp", false},
        {"json", false},
        {"", false},
    };
    for (const auto& [type, json] : cases) EXPECT_EQ(is_json_media_type(type), json) << type;
    EXPECT_TRUE(is_image_media_type(" Image/PNG ; q=1"));
    auto p = prepare_response_worker({}, response_with("", R"({"a":1})"), std::nullopt);
    EXPECT_EQ(p->content_type, "unknown");
    EXPECT_EQ(p->preview_mode, PreviewMode::Plain);
    EXPECT_EQ(p->display_text, R"({"a":1})");
}

TEST(ResponsePreparation, Images) {
    auto r = response_with("image/png", base64::encode("\x89PNG fake bytes"));
    r.body_encoding = models::BodyEncoding::Base64;
    r.size = 15;
    auto p = prepare_response_worker({}, r, std::nullopt);
    EXPECT_EQ(p->display_text, "[Image: 15 bytes]");
    ASSERT_TRUE(p->image);
    EXPECT_EQ(*p->image->bytes, "\x89PNG fake bytes");

    r.truncated = true;
    EXPECT_EQ(prepare_response_worker({}, r, std::nullopt)->display_text, r.body);
    r.truncated = false;
    r.body = "not base64!";
    auto bad = prepare_response_worker({}, r, std::nullopt);
    EXPECT_EQ(bad->display_text, "not base64!");
    EXPECT_FALSE(bad->image);
}

TEST(ResponsePreparation, DisplayLimits) {
    auto wide = prepare_response_worker({}, response_with("text/plain", std::string(60'000, 'x')), std::nullopt);
    EXPECT_EQ(wide->display_text, std::string(8'192, 'x') + "\u2026");
    EXPECT_TRUE(wide->display_shortened);
    EXPECT_EQ(wide->preview_mode, PreviewMode::Plain);

    std::string many;
    for (int i = 0; i < 20'000; ++i) many += "line\n";
    auto tall = prepare_response_worker({}, response_with("text/plain", many), std::nullopt);
    EXPECT_EQ(count_lines(tall->display_text), 16'000u);
    EXPECT_TRUE(tall->display_shortened);

    std::string exact;
    for (int i = 0; i < 16'000; ++i) exact += "line\n";
    auto fits = prepare_response_worker({}, response_with("text/plain", exact), std::nullopt);
    EXPECT_FALSE(fits->display_shortened);
    EXPECT_EQ(fits->display_text, exact);

    auto large = prepare_response_worker({}, response_with("text/plain", std::string(150'000, '\n')), std::nullopt);
    EXPECT_EQ(large->preview_mode, PreviewMode::Plain);  // cut to 16,000 lines first
}

TEST(ResponsePreparation, TwoMebibyteJsonStaysWithinCaps) {
    auto at_limit = prepare_response_worker({}, response_with("application/json", json_body_of_size(kPrettyJsonBodyLimit)),
                                            std::nullopt);
    EXPECT_EQ(at_limit->preview_mode, PreviewMode::Highlighted);
    EXPECT_TRUE(at_limit->display_shortened);
    EXPECT_LE(at_limit->display_text.size(), kDisplayTextLimit);
    EXPECT_LE(count_lines(at_limit->display_text), kDisplayLineLimit);
    ASSERT_TRUE(at_limit->json_tokens);
    EXPECT_EQ(at_limit->json_tokens->line_starts.size(), count_lines(at_limit->display_text) + 1);

    auto over = prepare_response_worker(
        {}, response_with("application/json", json_body_of_size(kPrettyJsonBodyLimit + 1)), std::nullopt);
    EXPECT_NE(over->preview_mode, PreviewMode::Highlighted);
    EXPECT_EQ(over->display_text.size(), 8'192u + 3u);  // one long line, cut
    EXPECT_TRUE(over->display_shortened);
}

// Nesting past the reader's limit is never parsed into a tree: the body
// shows as it came (its one long line cut), both for the display and for
// the history row; at the limit it is still highlighted.
TEST(ResponsePreparation, DeepNestingIsShownAsItCame) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto at = prepare_response_worker({}, response_with("application/json", nested(128)), std::nullopt);
    EXPECT_EQ(at->preview_mode, PreviewMode::Highlighted);
    auto over = prepare_response_worker({}, response_with("application/json", nested(129)), std::nullopt);
    EXPECT_EQ(over->preview_mode, PreviewMode::Plain);
    EXPECT_EQ(over->display_text, nested(129));

    auto hostile = prepare_response_worker({}, response_with("application/json", nested(200000)), std::nullopt);
    EXPECT_NE(hostile->preview_mode, PreviewMode::Highlighted);
    EXPECT_EQ(hostile->display_text, std::string(8192, '[') + "\u2026");
    EXPECT_TRUE(hostile->display_shortened);
    EXPECT_NE(hostile->history_response_json.find(std::string(1000, '[')), std::string::npos);
}

TEST(ResponsePreparation, HistoryBodyCuts) {
    bool cut = false;
    EXPECT_EQ(history_body(std::string(51'201, 'a'), false, cut), std::string(51'200, 'a') + "\n...[body truncated]");
    EXPECT_TRUE(cut);
    EXPECT_EQ(history_body(std::string(51'200, 'a'), false, cut), std::string(51'200, 'a'));
    EXPECT_FALSE(cut);
    EXPECT_EQ(history_body(std::string(70'000, 'Q'), true, cut), std::string(51'200, 'Q'));
    EXPECT_TRUE(cut);
    // A cut never splits a character.
    std::string text = std::string(51'199, 'a') + "\u00e9\u00e9";
    EXPECT_EQ(history_body(text, false, cut), std::string(51'199, 'a') + "\n...[body truncated]");

    auto p = prepare_response_worker({}, response_with("text/plain", std::string(51'201, 'a')), std::nullopt);
    auto record = nlohmann::json::parse(p->history_response_json);
    EXPECT_EQ(record["truncated"], true);
    EXPECT_EQ(record["duration"], 1234);
}

TEST(ResponsePreparation, HistoryTextsAreRedactedAndStayJson) {
    const std::vector<std::string> secrets = {"Sup3r-Secret-Token", "424242"};
    auto r = response_with("application/json", R"({"echo":"Bearer Sup3r-Secret-Token","n":5})");
    r.url = "https://bob:pw1234@api.test/x?access_token=abc";
    r.headers.emplace_back("X-Echo", "Sup3r-Secret-Token");
    r.headers.emplace_back("Set-Cookie", "sid=abcdef");
    r.size = 424242;
    const std::string request = models::http_request_to_json(models::HttpRequest{
        models::HttpMethod{}, "https://api.test/login",
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer Sup3r-Secret-Token"}},
        std::string("user=bob&password=hunter2&x=1"), models::default_request_config(),
        {{"api_key", models::MultipartValue::Text{"mp-value-1"}}, {"note", models::MultipartValue::Text{"hello"}}},
        std::nullopt});
    auto p = prepare_response_worker(secrets, r, request);

    EXPECT_EQ(p->history_url.find("pw1234"), std::string::npos);
    EXPECT_NE(p->history_url.find("__redacted__"), std::string::npos);
    auto record = nlohmann::json::parse(p->history_response_json);  // valid JSON
    for (const char* key : {"body", "body_encoding", "duration", "headers", "method", "redirect_chain", "size",
                            "status", "truncated", "url"})
        EXPECT_TRUE(record.contains(key)) << key;
    EXPECT_EQ(p->history_response_json.find("Sup3r-Secret-Token"), std::string::npos);
    EXPECT_EQ(p->history_response_json.find("pw1234"), std::string::npos);
    EXPECT_EQ(p->history_response_json.find("sid=abcdef"), std::string::npos);
    auto body = nlohmann::json::parse(record["body"].get<std::string>());  // the body is JSON still
    EXPECT_EQ(body["echo"], "Bearer __redacted__");
    EXPECT_EQ(record["headers"][1][1], "__redacted__");

    ASSERT_TRUE(p->history_request_json);
    auto req = nlohmann::json::parse(*p->history_request_json);
    const std::string req_text = *p->history_request_json;
    EXPECT_EQ(req_text.find("hunter2"), std::string::npos);
    EXPECT_EQ(req_text.find("Sup3r-Secret-Token"), std::string::npos);
    EXPECT_EQ(req_text.find("mp-value-1"), std::string::npos);
    EXPECT_NE(req_text.find("hello"), std::string::npos);
    EXPECT_NE(req["body"].get<std::string>().find("user=bob"), std::string::npos);
    EXPECT_EQ(p->response.body, r.body);  // the response itself is unchanged
}

// A body with a NUL byte is no JSON: history keeps all of its bytes.
TEST(ResponsePreparation, HistoryBodyWithANulByteKeepsItsBytes) {
    using namespace std::string_literals;
    const std::string body = "{\"url\":\"u\"}\0 tail s3cret-1"s;
    EXPECT_EQ(sanitize_history_body(body, false, "application/json", std::vector<std::string>{"s3cret-1"}),
              "{\"url\":\"u\"}\0 tail __redacted__"s);
}

// The window shows the display half first and makes the history texts
// afterwards: together they are what the one-step preparation gives.
TEST(ResponsePreparation, DisplayAndHistoryHalvesMatchTheWhole) {
    const std::vector<std::string> secrets = {"Sup3r-Secret-Token"};
    auto image = response_with("image/png", base64::encode(std::string("\x89PNG-bytes", 10)));
    image.body_encoding = models::BodyEncoding::Base64;
    auto cut = response_with("text/plain", std::string(60'000, 'a') + "Sup3r-Secret-Token");
    cut.url = "https://api.test/x?api_key=Sup3r-Secret-Token";
    const std::pair<models::HttpResponse, std::optional<std::string>> cases[] = {
        {response_with("application/json", R"({"token":"t","echo":"Sup3r-Secret-Token"})"),
         std::string(R"({"url":"https://api.test","headers":[["Authorization","Bearer Sup3r-Secret-Token"]]})")},
        {response_with("application/x-www-form-urlencoded", "password=hunter2&x=Sup3r-Secret-Token"), std::nullopt},
        {cut, std::nullopt},
        {image, std::nullopt},
        {response_with("", "not json {"), std::string("not json either")},
    };
    for (const auto& [response, request] : cases) {
        const auto whole = prepare_response_worker(secrets, response, request);
        const auto shown = prepare_response_display(response);
        const auto texts = prepare_history_texts(secrets, response, request);
        EXPECT_EQ(shown->display_text, whole->display_text) << response.url;
        EXPECT_EQ(shown->preview_mode, whole->preview_mode);
        EXPECT_EQ(shown->content_type, whole->content_type);
        EXPECT_EQ(shown->image.has_value(), whole->image.has_value());
        EXPECT_TRUE(shown->history_response_json.empty());
        EXPECT_EQ(texts.url, whole->history_url);
        EXPECT_EQ(texts.response_json, whole->history_response_json);
        EXPECT_EQ(texts.request_json, whole->history_request_json);
        EXPECT_EQ(texts.response_json.find("Sup3r-Secret-Token"), std::string::npos) << texts.response_json;
    }
}

}  // namespace
}  // namespace corvane_client::services

namespace corvane_client::services {
namespace {

TEST(ScrubJsonStrings, ValuesAndMemberNames) {
    const std::vector<std::string> secrets = {"Key-Secret-77"};
    auto tree = nlohmann::json::parse(R"({"a":["x Key-Secret-77"],"Key-Secret-77":{"n":1},"plain":"p"})");
    EXPECT_TRUE(scrub_json_strings(tree, secrets));
    EXPECT_EQ(tree.dump(), R"({"__redacted__":{"n":1},"a":["x __redacted__"],"plain":"p"})");
    EXPECT_FALSE(scrub_json_strings(tree, secrets));
}

}  // namespace
}  // namespace corvane_client::services

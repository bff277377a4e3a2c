#include "import/collection_file.hpp"

#include <tuple>

#include "models/request.hpp"
#include "models/request_config.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace corvane_client;
using namespace corvane_client::import_;

namespace {

AppResult<CollectionFile> read_text(std::string_view text) {
    auto doc = parse_collection_document(text);
    if (!doc) return err(std::move(doc).error());
    auto format = recognize_collection_format(*doc);
    if (!format) return err(std::move(format).error());
    if (*format != CollectionFormat::Own) return err(AppError::validation("postman"));
    return read_collection_file(*doc);
}


std::string with_request(std::string_view request_json) {
    return std::string(R"({"collection":{"name":"C"},"requests":[)") + std::string(request_json) + "]}";
}

}  // namespace

TEST(CollectionFile, MinimalFileTakesDefaults) {
    auto r = read_text("\xEF\xBB\xBF" R"({"collection":{"name":"C"},"requests":[{"name":"n","method":"GET","url":"u"}]})");
    ASSERT_TRUE(r) << r.error().cause();
    EXPECT_EQ(r->format_version, 1u);
    EXPECT_TRUE(r->folders.empty());
    ASSERT_EQ(r->requests.size(), 1u);
    const auto& q = r->requests[0];
    EXPECT_EQ(q.id, 0);
    EXPECT_EQ(q.collection_id, 0);
    EXPECT_TRUE(q.headers.empty());
    EXPECT_EQ(q.body_type, models::BodyType::None);
    EXPECT_EQ(q.auth_type, models::AuthType::None);
}

TEST(CollectionFile, RefusalsName) {
    struct Case { std::string text; std::string expected_prefix; };
    const std::string unsupported = "Unsupported collection format. Choose a Corvane export or a Postman v2 collection.";
    const std::vector<Case> cases = {
        {"{", "Invalid collection JSON: "},
        {"[]", unsupported},
        {"{}", unsupported},
        {R"({"collection":{"name":"C"}})", unsupported},
        {R"({"format_version":2,"collection":{"name":"C"},"requests":[]})", "Unsupported Corvane collection version 2"},
        {R"({"format_version":"1","collection":{"name":"C"},"requests":[]})", "Invalid Corvane collection: invalid type"},
        {R"({"folders":null,"collection":{"name":"C"},"requests":[]})", "Invalid Corvane collection: invalid type: null"},
        {with_request(R"({"name":"n","method":"GET"})"), "Invalid Corvane collection: missing field `url`"},
        {with_request(R"({"name":"n","method":"GET","url":"u","body_type":"json"})"), "Invalid Corvane collection: unknown variant `json`"},
        {with_request(R"({"name":"n","method":"GET","url":"u","body_type":{"Json":1}})"), "Invalid Corvane collection: "},
        {with_request(R"({"name":"n","method":"GET","url":"u","headers":[["a","b","c"]]})"), "Invalid Corvane collection: "},
        {with_request(R"({"name":"n","method":"GET","url":"u","headers":[{"a":"b"}]})"), "Invalid Corvane collection: invalid type: map"},
        {with_request(R"({"name":"n","method":"GET","url":"u","id":2147483648})"), "Invalid Corvane collection: invalid value"},
        {R"({"collection":{"name":"C"},"folders":[{"collection_id":1,"name":"f","sort_order":0}],"requests":[]})",
         "Invalid Corvane collection: missing field `id`"},
        {R"({"collection":{"name":"C"},"folders":[{"id":1,"collection_id":1,"name":"f"}],"requests":[]})",
         "Invalid Corvane collection: missing field `sort_order`"},
    };
    for (const auto& c : cases) {
        auto r = read_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().cause().rfind(c.expected_prefix, 0), 0u) << c.text << " -> " << r.error().cause();
    }
}

TEST(CollectionFile, AcceptedForms) {
    auto r = read_text(with_request(
        R"({"name":"n","method":"GET","url":"u","id":-1,"body_type":{"Json":null},"extra":{"x":1},"extra":2})"));
    ASSERT_TRUE(r) << r.error().cause();
    EXPECT_EQ(r->requests[0].id, -1);
    EXPECT_EQ(r->requests[0].body_type, models::BodyType::Json);
    EXPECT_EQ(r->requests[0].url, "u");
    auto doc = parse_collection_document(R"({"info":{},"item":[],"collection":{},"requests":[]})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(*recognize_collection_format(*doc), CollectionFormat::Postman);
    // In a Postman document the last of a repeated member counts.
    doc = parse_collection_document(R"({"info":{"name":"a","name":"b"},"item":[]})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("info").find("name").str(), "b");
}

// A member given twice in an own file is refused, naming it, wherever it
// stands; the earlier value never wins nor hides silently.
TEST(CollectionFile, RepeatedMembersAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {with_request(R"({"name":"n","method":"GET","url":"u","url":"last"})"), "url"},
        {with_request(R"({"auth_data":"{}","name":"n","method":"GET","url":"u","auth_data":null})"), "auth_data"},
        {R"({"collection":{"name":"C","variables":[],"variables":[["a","b"]]},"requests":[]})", "variables"},
        {R"({"collection":{"name":"C"},"folders":[{"id":1,"collection_id":0,"name":"f","sort_order":0,"id":2}],)"
         R"("requests":[]})",
         "id"},
        {R"({"format_version":1,"collection":{"name":"C"},"requests":[],"format_version":1})", "format_version"},
    };
    for (const auto& [text, field] : cases) {
        auto r = read_text(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().cause().rfind("Invalid Corvane collection: duplicate field `" + field + "`", 0), 0u)
            << text << " -> " << r.error().cause();
    }
}

TEST(CollectionFile, FolderTreeChecks) {
    auto folder = [](std::int32_t id, std::optional<std::int32_t> parent) {
        models::CollectionFolder f;
        f.id = id;
        f.name = "f" + std::to_string(id);
        f.parent_folder_id = parent;
        return f;
    };
    const std::string cyclic = "The collection has missing or cyclic folder references";
    struct Case { std::vector<models::CollectionFolder> folders; std::optional<std::int32_t> request_folder; std::string expected; };
    const std::vector<Case> cases = {
        {{folder(1, 1)}, std::nullopt, cyclic},
        {{folder(1, 2), folder(2, 1)}, std::nullopt, cyclic},
        {{folder(1, 9)}, std::nullopt, cyclic},
        {{folder(1, std::nullopt), folder(1, std::nullopt)}, std::nullopt, "Duplicate collection folder ID"},
        {{folder(1, std::nullopt)}, 5, "A request refers to a missing folder"},
    };
    for (const auto& c : cases) {
        CollectionFile file;
        file.folders = c.folders;
        models::CollectionRequest q;
        q.folder_id = c.request_folder;
        file.requests.push_back(q);
        auto r = folder_creation_order(file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().cause(), c.expected);
    }
    CollectionFile file;
    file.folders = {folder(3, 2), folder(2, 1), folder(1, std::nullopt), folder(4, std::nullopt)};
    auto order = folder_creation_order(file);
    ASSERT_TRUE(order) << order.error().cause();
    EXPECT_EQ(*order, (std::vector<std::size_t>{2, 3, 1, 0}));
    EXPECT_TRUE(check_collection_name("   "));
    EXPECT_FALSE(check_collection_name(" a "));
}

TEST(CollectionFile, WriteReadWriteIsStable) {
    CollectionFile file;
    file.collection.name = "Ünïcode";
    file.collection.variables = {{"base", "https://x.test"}};
    models::CollectionFolder f;
    f.id = 7;
    f.name = "F";
    file.folders.push_back(f);
    models::CollectionRequest q;
    q.name = "r";
    q.method = "POST";
    q.url = "{{base}}/a";
    q.folder_id = 7;
    q.body = "{\"a\":1}";
    q.body_type = models::BodyType::Json;
    q.headers = {{"Content-Type", "application/json"}};
    file.requests.push_back(q);
    std::string text = write_collection_file(file);
    EXPECT_NE(text.find("\"description\": null"), std::string::npos);
    EXPECT_NE(text.find("Ünïcode"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    auto back = read_text(text);
    ASSERT_TRUE(back) << back.error().cause();
    EXPECT_EQ(*back, file);
    EXPECT_EQ(write_collection_file(*back), text);
    CollectionFile empty;
    empty.collection.name = "E";
    EXPECT_NE(write_collection_file(empty).find("\"folders\": []"), std::string::npos);
}

// Only scripts that hold something ask for a review: empty texts and empty
// step lists, as a saved request without scripts carries them, do not.
TEST(CollectionFile, OnlyScriptsThatHoldSomethingAskForAReview) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"pre_request":[],"post_response":[],"js_pre_request":"","js_post_response":""})", false},
        {R"({"js_pre_request":"[]","js_post_response":"[]"})", false},
        {R"({"js_pre_request":" [ ] ","post_response":[]})", false},
        {R"({"js_pre_request":"// nothing yet"})", true},
        {"  ", false},
        {R"js({"js_post_response":"pm.test('x', () => {})"})js", true},
        {R"({"pre_request":[{"action":"assert_status","expected":200}]})", true},
        {R"({"js_pre_request":"[{\"action\":\"assert_status\",\"expected\":201}]"})", true},
        {"not json", true},
    };
    for (const auto& [scripts, warns] : cases) {
        CollectionFile file;
        models::CollectionRequest q;
        q.name = "R";
        q.scripts = scripts;
        file.requests.push_back(q);
        auto warnings = guard_foreign_collection_file(file);
        ASSERT_TRUE(warnings) << scripts;
        EXPECT_EQ(*warnings == std::vector<std::string>{"R: scripts run on send and should be reviewed"}, warns)
            << scripts;
        if (!warns) EXPECT_TRUE(warnings->empty()) << scripts;
    }
}

TEST(CollectionFile, ForeignFileIsGuarded) {
    CollectionFile file;
    models::CollectionRequest upload;
    upload.name = "Up\nload";
    upload.body_type = models::BodyType::Multipart;
    upload.body = models::multipart_fields_to_json(
        {{"doc", models::MultipartValue::File{"/etc/passwd", "passwd"}}, {"t", models::MultipartValue::Text{"x"}}});
    auto config = models::default_request_config();
    config.tls.client_key_path = "/home/u/.ssh/key.pem";
    config.tls.verify_ssl = false;
    config.proxy_url = "http://proxy.test:3128";
    upload.config_json = json::to_text(config);
    upload.scripts = R"js({"js_pre_request":"fetch('x')"})js";
    file.requests.push_back(upload);
    auto warnings = guard_foreign_collection_file(file);
    ASSERT_TRUE(warnings) << warnings.error().cause();
    EXPECT_EQ(*warnings, (std::vector<std::string>{
                             "Up load: reselect the file for multipart field doc",
                             "Up load: certificate and key paths were removed; select them again",
                             "Up load: certificate verification is turned off; review the settings",
                             "Up load: sends through a proxy; review the settings",
                             "Up load: scripts run on send and should be reviewed",
                         }));
    auto fields = models::parse_multipart_fields_json(*file.requests[0].body);
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)[0].value, models::MultipartValue(models::MultipartValue::File{"", "passwd"}));
    auto stored = models::parse_request_config_json(*file.requests[0].config_json);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->tls.client_key_path);

    for (auto [type, body, config_json, expected] :
         {std::tuple{models::BodyType::Multipart, std::optional<std::string>("nope"), std::optional<std::string>(),
                     "Invalid collection multipart body"},
          std::tuple{models::BodyType::None, std::optional<std::string>(), std::optional<std::string>("[1]"),
                     "Invalid saved request configuration"}}) {
        CollectionFile bad;
        models::CollectionRequest q;
        q.body_type = type;
        q.body = body;
        q.config_json = config_json;
        bad.requests.push_back(q);
        auto r = guard_foreign_collection_file(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().cause(), expected);
    }
}

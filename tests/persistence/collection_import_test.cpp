// Importing own collection files: one transaction, nothing left on failure,
// no credential reaching the database.
#include <gtest/gtest.h>

#include <memory>

#include "db_fixture.hpp"
#include "memory_store_fixture.hpp"
#include "models/request_config.hpp"
#include "persistence/collection_import.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::persistence {
namespace {

using testing::scalar;

// A new fixture object is built for each test, so every test starts with an empty schema in
// memory. The base class supplies the secret store that the first test inspects.
class CollectionImport : public testing::MemoryStoreTest {
protected:
    // Adds up the rows of all three tables an import fills, so a single zero shows that none of
    // them kept anything.
    std::int64_t rows() const {
        return scalar(db, "SELECT (SELECT count(*) FROM collections) + (SELECT count(*) FROM collection_folders) + "
                          "(SELECT count(*) FROM collection_requests)");
    }
    Database db = testing::memory_db_with_schema();
};

// The parent is pasted in as raw JSON, so callers pass either null or a number as text. The id is
// that of the file, to which other folders and requests refer.
std::string folder(int id, std::string parent, int sort) {
    return R"({"id":)" + std::to_string(id) + R"(,"collection_id":0,"name":"f)" + std::to_string(id) +
           R"(","parent_folder_id":)" + parent + R"(,"sort_order":)" + std::to_string(sort) + "}";
}

// Extra takes the place of the config_json member and must therefore end with a comma. Each
// request has the same id 9, so a file may repeat request ids, and each carries a literal
// Authorization value that must not survive the import.
std::string request(std::string name, std::string folder_id, int sort, std::string extra = "") {
    return R"({"id":9,"collection_id":0,"folder_id":)" + folder_id + R"(,"name":")" + name +
           R"(","method":"GET","url":"https://api.test/x","headers":[["Authorization","Bearer lit-token-123"]],)"
           R"("body":null,"body_type":"None","auth_type":"None","auth_data":null,"params":[],)" +
           (extra.empty() ? R"("config_json":null,)" : extra) + R"("scripts":null,"sort_order":)" +
           std::to_string(sort) + "}";
}

// The version is raw JSON text, which lets a case pass 2 or -1. The api_token variable has a value
// although secret_keys is empty, so the importer has to spot the secret by itself.
std::string own_file(std::string folders, std::string requests, std::string version = "1") {
    return R"({"format_version":)" + version +
           R"(,"collection":{"id":3,"name":"Imported","description":null,"sort_order":0,)"
           R"("variables":[["host","h"],["api_token","var-secret"]],"secret_keys":[]},"folders":[)" +
           folders + R"(],"requests":[)" + requests + "]}";
}

// Inside the file config_json is a string that holds JSON. The inner call writes the object, the
// outer one quotes and escapes that text.
std::string own_config() {
    models::RequestConfig config;
    config.user_agent = "mine";
    config.keyring_revision = "old";
    return json::to_text(json::to_text(config));
}

TEST_F(CollectionImport, OwnFileImportsWithoutCredentials) {
    auto text = own_file(folder(10, "null", 5) + "," + folder(11, "10", 7),
                         request("top", "null", 4) + "," + request("deep", "11", 4) + "," +
                             request("own", "10", 2, "\"config_json\":" + own_config() + ","));
    auto result = import_collection_json(db, text, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->collection_name, "Imported");
    EXPECT_EQ(result->imported_requests, 3u);
    EXPECT_TRUE(result->warnings.empty());

    // The two columns are joined without a separator: api_token keeps its name but loses its
    // value, and its name is added to the secret keys. The host variable passes unchanged.
    EXPECT_EQ(testing::column_texts(db, "SELECT variables || secret_keys FROM collections"),
              (std::vector<std::string>{R"([["host","h"],["api_token",""]]["api_token"])"}));
    // In SQL, joining with NULL gives NULL, so a missing config has to become an empty text or the
    // headers would drop out of the check.
    auto all = testing::column_texts(db, "SELECT headers || coalesce(config_json,'') FROM collection_requests");
    for (const auto& t : all) {
        EXPECT_EQ(t.find("lit-token-123"), std::string::npos) << t;
        EXPECT_EQ(t.find("\"old\""), std::string::npos) << t;
    }
    EXPECT_EQ(store->entries().size(), 0u);  // an own file's credentials are dropped
    EXPECT_EQ(scalar(db, "SELECT sort_order FROM collection_folders WHERE name = 'f11'"), 7);
    // The file places deep in folder 11. The join on the stored ids shows that this reference was
    // carried over to the row made for f11.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests r JOIN collection_folders f ON r.folder_id = f.id "
                         "WHERE f.name = 'f11' AND r.name = 'deep' AND r.sort_order = 4"), 1);
    // A request that brings its own config keeps it and does not inherit the network settings; top
    // and deep came with null and are set to inherit.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests WHERE config_json LIKE '%\"mine\"%' "
                         "AND coalesce(json_extract(config_json, '$.inherit_network_settings'), 0) = 0"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM collection_requests "
                         "WHERE json_extract(config_json, '$.inherit_network_settings') = 1"), 2);
    // COUNT DISTINCT skips NULL, so 3 means that each of the three requests has a revision and no
    // two share one, even where the file gave no config.
    EXPECT_EQ(scalar(db, "SELECT count(DISTINCT json_extract(config_json, '$.keyring_revision')) "
                         "FROM collection_requests"), 3);
}

TEST_F(CollectionImport, FailuresLeaveNothingBehind) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
        std::string message;
    };
    // In the first case folder 1 lies in 2 and 2 in 1; in the second, parent 77 is not in the
    // file. Both leave a folder that cannot be reached from the top and share one message.
    const std::vector<Case> cases = {
        {own_file(folder(1, "2", 0) + "," + folder(2, "1", 0), request("r", "null", 0)), std::nullopt,
         "The collection has missing or cyclic folder references"},
        {own_file(folder(1, "77", 0), request("r", "null", 0)), std::nullopt,
         "The collection has missing or cyclic folder references"},
        {own_file(folder(1, "null", 0) + "," + folder(1, "null", 1), request("r", "null", 0)), std::nullopt,
         "Duplicate collection folder ID"},
        {own_file("", request("r", "5", 0)), std::nullopt, "A request refers to a missing folder"},
        {own_file("", "", "2"), std::nullopt, "Unsupported Corvane collection version 2"},
        {own_file("", "", "-1"), std::nullopt, "Invalid Corvane collection: "},
        {own_file("", ""), std::string("  "), "Collection name is empty"},
        {"[1]", std::nullopt, "Unsupported collection format. Choose a Corvane export or a Postman v2 collection."},
        {R"({"collection":{}})", std::nullopt, "Unsupported collection format."},
        {"{", std::nullopt, "Invalid collection JSON: "},
    };
    for (const auto& c : cases) {
        auto result = import_collection_json(db, c.text, c.name);
        ASSERT_FALSE(result.ok()) << c.message;
        // The expected text is only a part of the message, since some cases end in details from
        // the JSON reader.
        EXPECT_NE(result.error().to_string().find(c.message), std::string::npos) << result.error().to_string();
        // All cases run on the same database, so this also shows that no earlier failure left a
        // row.
        EXPECT_EQ(rows(), 0) << c.message;
    }
}

TEST_F(CollectionImport, NameOverrideAndEmptyFile) {
    auto result = import_collection_json(db, own_file("", ""), std::string(" Mine "));
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    // A given name replaces the one in the file and is stored with its outer spaces, although a
    // name of spaces alone is refused as empty.
    EXPECT_EQ(result->collection_name, " Mine ");
    EXPECT_EQ(result->imported_requests, 0u);
    EXPECT_EQ(testing::column_texts(db, "SELECT name FROM collections"), (std::vector<std::string>{" Mine "}));
}

}  // namespace
}  // namespace corvane_client::persistence

// The example documents of the npm package @readme/oas-examples (fetched by
// the bootstrap into .deps): OpenAPI 2.0, 3.0 and 3.1, JSON and YAML.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "openapi/collection_generator.hpp"
#include "support/test_deps.hpp"

namespace fs = std::filesystem;
using namespace corvane_client::openapi;

namespace {

fs::path corpus() { return fs::path(test_deps_dir()) / "oas-examples"; }
fs::path digest_file() { return fs::path(CORVANE_TEST_FIXTURES) / "openapi" / "oas-examples.digests"; }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

OpenApiImportResult import_example(const std::string& rel) {
    auto result = import_openapi_collection(read_file(corpus() / rel), 1);
    EXPECT_TRUE(result) << rel << ": " << result.error().to_string();
    return result ? std::move(*result) : OpenApiImportResult{};
}

const GeneratedRequest* by_name(const GeneratedCollection& g, std::string_view name) {
    for (const auto& r : g.requests)
        if (r.name == name) return &r;
    return nullptr;
}

// The requests without their order and folder ids, for comparing the JSON
// and the YAML form of one document.
std::vector<std::string> request_digest(const GeneratedCollection& g) {
    std::vector<std::string> out;
    for (const auto& r : g.requests) {
        std::string line = r.method + " " + r.url + " " + r.name + " " + r.body.value_or("-");
        for (const auto& [k, v] : r.headers) line += " h:" + k + "=" + v;
        for (const auto& [k, v] : r.query_parameters) line += " q:" + k + "=" + v;
        out.push_back(std::move(line));
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(OasExamples, EveryDocumentImportsAlikeInJsonAndYaml) {
    ASSERT_TRUE(fs::exists(corpus())) << "run scripts/bootstrap: " << corpus() << " is missing";
    int documents = 0;
    for (const char* version : {"2.0", "3.0", "3.1"}) {
        for (const auto& entry : fs::recursive_directory_iterator(corpus() / version / "json")) {
            if (entry.path().extension() != ".json") continue;
            const std::string rel = fs::relative(entry.path(), corpus()).string();
            auto from_json = import_example(rel);
            ++documents;
            fs::path yaml = corpus() / version / "yaml" / fs::relative(entry.path(), corpus() / version / "json");
            yaml.replace_extension(".yaml");
            // the package's two forms of this one differ in two methods
            if (!fs::exists(yaml) || rel == "3.1/json/parameters-style.json") continue;
            auto from_yaml = import_example(fs::relative(yaml, corpus()).string());
            ++documents;
            EXPECT_EQ(request_digest(from_json.generated), request_digest(from_yaml.generated)) << rel;
            EXPECT_EQ(from_json.generated.folders.size(), from_yaml.generated.folders.size()) << rel;
            EXPECT_EQ(from_json.generated.collection.name, from_yaml.generated.collection.name) << rel;
        }
    }
    EXPECT_GT(documents, 100);
}

TEST(OasExamples, Swagger2Petstore) {
    auto result = import_example("2.0/json/petstore.json");
    const auto& g = result.generated;
    EXPECT_EQ(g.collection.name, "Swagger Petstore (OpenAPI)");
    ASSERT_EQ(g.folders.size(), 3u);
    EXPECT_EQ(g.folders[0].name, "pet");
    EXPECT_EQ(g.folders[2].name, "user");
    EXPECT_EQ(g.requests.size(), 20u);
    const auto* find = by_name(g, "findPetsByStatus");
    ASSERT_TRUE(find);
    EXPECT_EQ(find->url, "http://petstore.swagger.io/v2/pet/findByStatus");
    EXPECT_TRUE(find->query_parameters.empty());  // an array parameter has no example value
    EXPECT_EQ(find->folder_id, 1);
    const auto* get = by_name(g, "getPetById");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->url, "http://petstore.swagger.io/v2/pet/{{petId}}");
}

TEST(OasExamples, OpenApi31TrainTravel) {
    auto result = import_example("3.1/yaml/train-travel.yaml");
    const auto& g = result.generated;
    const auto* booking = by_name(g, "create-booking");
    ASSERT_TRUE(booking);
    EXPECT_EQ(booking->url, "https://api.example.com/bookings");
    EXPECT_EQ(booking->body,
              "{\n  \"has_bicycle\": false,\n  \"has_dog\": false,\n"
              "  \"id\": \"550e8400-e29b-41d4-a716-446655440000\",\n  \"passenger_name\": \"string\",\n"
              "  \"trip_id\": \"550e8400-e29b-41d4-a716-446655440000\"\n}");
    EXPECT_EQ(booking->headers, (Pairs{{"Accept", "application/json"}, {"Content-Type", "application/json"}}));
    const auto* trips = by_name(g, "get-trips");
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->query_parameters, (Pairs{{"origin", "efdbb9d1-02c2-4bc3-afb7-6788d8782b1e"},
                                              {"destination", "b2e783e1-c824-4d63-b37a-d8d698862f1d"},
                                              {"date", "2024-02-01T09:00:00Z"},
                                              {"bicycles", "false"},
                                              {"dogs", "false"}}));

    auto hooks = import_example("3.1/json/webhooks.json");
    EXPECT_TRUE(hooks.generated.requests.empty());
    EXPECT_EQ(hooks.summary, "Imported 0 endpoints from OpenAPI spec");
    EXPECT_EQ(hooks.warnings.size(), 1u);
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// "<requests> <warnings> <hash of everything the import produced>"
std::string import_digest(const std::string& text) {
    auto result = import_openapi_collection(text, 1);
    if (!result) return "failed " + result.error().to_string();
    const auto& g = result->generated;
    std::string all = g.collection.name + "\n" + g.collection.description.value_or("-") + "\n";
    for (const auto& f : g.folders) all += fmt::format("folder {} {}\n", f.id, f.name);
    for (const auto& r : g.requests) {
        all += fmt::format("{} {} {} {} {}\n", r.folder_id.value_or(0), r.method, r.url, r.name, r.body.value_or("-"));
        for (const auto& [k, v] : r.headers) all += fmt::format(" h {}={}\n", k, v);
        for (const auto& [k, v] : r.query_parameters) all += fmt::format(" q {}={}\n", k, v);
    }
    for (const auto& w : result->warnings) all += "warning " + w + "\n";
    return fmt::format("{} {} {:016x}", g.requests.size(), result->warnings.size(), fnv1a(all));
}

std::map<std::string, std::string> current_digests() {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(corpus())) {
        const auto ext = entry.path().extension();
        if (ext != ".json" && ext != ".yaml") continue;
        const std::string rel = fs::relative(entry.path(), corpus()).generic_string();
        const auto version = rel.substr(0, rel.find('/'));
        if (version != "2.0" && version != "3.0" && version != "3.1") continue;
        out[rel] = import_digest(read_file(entry.path()));
    }
    return out;
}

// Every document imports exactly as recorded in
// fixtures/openapi/oas-examples.digests: the same requests (names, methods,
// URLs, headers, query parameters, bodies, folders) and the same warnings.
// A change in how documents are read shows up as the list of documents
// whose import changed; after a deliberate change, CORVANE_UPDATE_DIGESTS=1
// rewrites the file.
TEST(OasExamples, EveryDocumentImportsAsRecorded) {
    ASSERT_TRUE(fs::exists(corpus())) << "run scripts/bootstrap: " << corpus() << " is missing";
    const auto now = current_digests();
    if (const char* update = std::getenv("CORVANE_UPDATE_DIGESTS"); update && *update) {
        std::ofstream out(digest_file(), std::ios::binary | std::ios::trunc);
        for (const auto& [rel, digest] : now) out << rel << ' ' << digest << '\n';
        GTEST_SKIP() << "rewrote " << digest_file();
    }
    std::map<std::string, std::string> recorded;
    std::istringstream lines(read_file(digest_file()));
    for (std::string line; std::getline(lines, line);) {
        auto space = line.find(' ');
        if (space != std::string::npos) recorded[line.substr(0, space)] = line.substr(space + 1);
    }
    ASSERT_FALSE(recorded.empty()) << digest_file() << " is missing or empty";
    for (const auto& [rel, digest] : recorded) {
        auto it = now.find(rel);
        if (it == now.end()) ADD_FAILURE() << rel << " is no longer in the example package";
        else EXPECT_EQ(it->second, digest) << rel;
    }
    for (const auto& [rel, digest] : now)
        EXPECT_TRUE(recorded.count(rel)) << rel << " has no recorded digest: " << digest;
}

}  // namespace

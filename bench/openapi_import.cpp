// Imports a large API description (several MB) into a collection: parsing,
// reading the document model, example bodies and request generation. The
// document is made here, in JSON and in YAML, after the shape of real
// service descriptions: many resources with list/create/read/update/delete
// operations, shared parameters and request bodies by reference, and
// schemas that refer to each other. The largest documents of the
// oas-examples package are timed too when the bootstrap has fetched them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "openapi/collection_generator.hpp"

using namespace corvane_client;
using ojson = nlohmann::ordered_json;

namespace {

ojson resource_schema(int i) {
    ojson props = {
        {"id", {{"type", "string"}, {"format", "uuid"}, {"readOnly", true}}},
        {"name", {{"type", "string"}, {"maxLength", 120}, {"description", "Display name of the record"}}},
        {"createdAt", {{"type", "string"}, {"format", "date-time"}}},
        {"updatedAt", {{"type", "string"}, {"format", "date-time"}}},
        {"count", {{"type", "integer"}, {"format", "int32"}, {"minimum", 0}}},
        {"price", {{"type", "number"}, {"format", "double"}}},
        {"active", {{"type", "boolean"}}},
        {"labels", {{"type", "array"}, {"items", {{"type", "string"}}}}},
        {"status", {{"type", "string"}, {"enum", {"draft", "live", "archived"}}}},
        {"contact", {{"type", "string"}, {"format", "email"}}},
        {"address", {{"$ref", "#/components/schemas/Address"}}},
        {"metadata", {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}}},
    };
    if (i > 0) props["previous"] = {{"$ref", "#/components/schemas/Resource" + std::to_string(i - 1) + "Summary"}};
    return {{"type", "object"},
            {"description", "A resource of kind " + std::to_string(i) + " as stored by the service."},
            {"required", {"id", "name"}},
            {"properties", props}};
}

std::string make_document(int resources) {
    ojson paths = ojson::object();
    ojson schemas = ojson::object();
    ojson bodies = ojson::object();
    schemas["Address"] = {{"type", "object"},
                          {"properties",
                           {{"street", {{"type", "string"}}},
                            {"city", {{"type", "string"}}},
                            {"postcode", {{"type", "string"}, {"example", "10115"}}},
                            {"country", {{"type", "string"}, {"enum", {"DE", "FR", "NL"}}}}}}};
    schemas["Error"] = {{"type", "object"},
                        {"properties", {{"code", {{"type", "integer"}}}, {"message", {{"type", "string"}}}}}};
    for (int i = 0; i < resources; ++i) {
        const std::string n = std::to_string(i);
        const std::string tag = "group" + std::to_string(i % 40);
        schemas["Resource" + n] = resource_schema(i);
        schemas["Resource" + n + "Summary"] = {
            {"type", "object"},
            {"properties", {{"id", {{"type", "string"}, {"format", "uuid"}}}, {"name", {{"type", "string"}}}}}};
        bodies["Resource" + n] = {
            {"required", true},
            {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Resource" + n}}}}}}}};
        ojson responses = {
            {"200", {{"description", "OK"},
                     {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Resource" + n}}}}}}}}},
            {"default", {{"description", "Error"},
                         {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Error"}}}}}}}}}};
        ojson list_params = {
            {{"$ref", "#/components/parameters/RequestId"}},
            {{"name", "limit"}, {"in", "query"}, {"schema", {{"type", "integer"}, {"maximum", 500}}}},
            {{"name", "offset"}, {"in", "query"}, {"schema", {{"type", "integer"}}}},
            {{"name", "sort"}, {"in", "query"}, {"schema", {{"type", "string"}, {"enum", {"name", "-name"}}}}}};
        paths["/v1/resources" + n] = {
            {"get", {{"tags", {tag}}, {"operationId", "listResources" + n}, {"summary", "List resources " + n},
                     {"parameters", list_params}, {"responses", responses}}},
            {"post", {{"tags", {tag}}, {"operationId", "createResource" + n},
                      {"requestBody", {{"$ref", "#/components/requestBodies/Resource" + n}}},
                      {"responses", responses}}}};
        ojson id_param = {{"name", "id"}, {"in", "path"}, {"required", true},
                          {"schema", {{"type", "string"}, {"format", "uuid"}}}};
        paths["/v1/resources" + n + "/{id}"] = {
            {"parameters", {id_param}},
            {"get", {{"tags", {tag}}, {"summary", "Get one resource " + n}, {"responses", responses}}},
            {"put", {{"tags", {tag}}, {"requestBody", {{"$ref", "#/components/requestBodies/Resource" + n}}},
                     {"responses", responses}}},
            {"patch", {{"tags", {tag}},
                       {"requestBody", {{"content", {{"application/merge-patch+json",
                                                      {{"schema", {{"$ref", "#/components/schemas/Resource" + n}}}}}}}}},
                       {"responses", responses}}},
            {"delete", {{"tags", {tag}}, {"responses", {{"204", {{"description", "Deleted"}}}}}}}};
    }
    ojson doc = {{"openapi", "3.0.3"},
                 {"info", {{"title", "Large Service"}, {"version", "4.2.0"}}},
                 {"servers", {{{"url", "https://api.example.com/"}}}},
                 {"paths", paths},
                 {"components",
                  {{"schemas", schemas},
                   {"requestBodies", bodies},
                   {"parameters",
                    {{"RequestId", {{"name", "X-Request-Id"}, {"in", "header"}, {"schema", {{"type", "string"}}}}}}}}}};
    return doc.dump(2);
}

// The same document in block-style YAML (JSON strings are valid YAML
// scalars, so keys and texts stay quoted as JSON writes them).
void to_yaml(const ojson& v, int indent, std::string& out) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    if (v.is_object()) {
        if (v.empty()) {
            out += " {}\n";
            return;
        }
        out += "\n";
        for (const auto& [k, child] : v.items()) {
            out += pad + ojson(k).dump() + ":";
            to_yaml(child, indent + 2, out);
        }
    } else if (v.is_array()) {
        if (v.empty()) {
            out += " []\n";
            return;
        }
        out += "\n";
        for (const auto& child : v) {
            out += pad + "-";
            to_yaml(child, indent + 2, out);
        }
    } else {
        out += " " + v.dump() + "\n";
    }
}

double time_import(const std::string& text, int runs, std::size_t& requests) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto result = openapi::import_openapi_collection(text, 1);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!result) {
            std::fprintf(stderr, "import failed: %s\n", result.error().to_string().c_str());
            return -1;
        }
        requests = result->generated.requests.size();
        best = std::min(best, ms);
    }
    return best;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

int main() {
    int status = 0;
    const std::string json_text = make_document(1500);
    std::string yaml_text;
    to_yaml(ojson::parse(json_text), 0, yaml_text);
    yaml_text.erase(0, 1);  // the leading line break of the top mapping
    const std::pair<const char*, const std::string*> forms[] = {{"JSON", &json_text}, {"YAML", &yaml_text}};
    for (const auto& [form, text] : forms) {
        std::size_t requests = 0;
        double ms = time_import(*text, 5, requests);
        if (ms < 0) status = 1;
        std::printf("OpenAPI import, %s, %.1f MB: %zu requests in %.0f ms (best of 5)\n", form,
                    static_cast<double>(text->size()) / 1e6, requests, ms);
    }
    // `make bench` runs from the checkout, where the bootstrap keeps .deps
    const char* deps = std::getenv("CORVANE_DEPS_DIR");
    const std::filesystem::path corpus = std::filesystem::path(deps && *deps ? deps : ".deps") / "oas-examples";
    for (const char* rel : {"3.1/json/readme.json", "3.0/json/star-trek.json", "3.0/yaml/star-trek.yaml"}) {
        if (!std::filesystem::exists(corpus / rel)) continue;
        std::string text = read_file(corpus / rel);
        std::size_t requests = 0;
        double ms = time_import(text, 5, requests);
        if (ms < 0) status = 1;
        std::printf("OpenAPI import, oas-examples %s, %.2f MB: %zu requests in %.1f ms (best of 5)\n", rel,
                    static_cast<double>(text.size()) / 1e6, requests, ms);
    }
    return status;
}

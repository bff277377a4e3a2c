// Example values for requests, made from the schemas and examples of an
// API description: a body for operations that take one and a value for
// each query and header parameter.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "openapi/operation.hpp"
#include "openapi/schema.hpp"

namespace corvane_client::openapi {

// The deepest schema still looked at (the top call is depth 0).
inline constexpr int kMaxExampleDepth = 32;

// Work allowed for one example: each schema visited costs one unit, an
// explicit example as many units as it has values. A schema tree whose
// references fan out could otherwise take exponential time; once the budget
// is spent the remaining parts are left out of the example.
//
// It also collects the schemas met on the way that did not fit the model
// (OpenApiSchema::fault) and so gave no example: their faults' texts, each
// once.
struct ExampleBudget {
    std::size_t remaining = 50'000;
    bool exhausted = false;
    std::vector<std::string> left_out;
    void note(const ReadFault& fault) { note(fault.to_string()); }
    void note(std::string text) {
        for (const auto& known : left_out)
            if (known == text) return;
        left_out.push_back(std::move(text));
    }
    bool take(std::size_t units) {
        if (units > remaining) {
            exhausted = true;
            remaining = 0;
            return false;
        }
        remaining -= units;
        return true;
    }
};

// The units an explicit example costs: one per value in it.
std::size_t example_value_count(const nlohmann::json& value);

// The examples of one document's schemas, for as many operations as it
// has. References are resolved by the part of "$ref" after its last "/"
// among `named` (may be null; it must outlive the maker). The example of a
// named schema is worked out once and kept while it cannot depend on where
// it was reached from (the references above it, the depth, what is left of
// the budget); each result is the same as `schema_example` gives.
class ExampleMaker {
public:
    explicit ExampleMaker(const SchemaMap* named);
    ~ExampleMaker();
    ExampleMaker(const ExampleMaker&) = delete;
    ExampleMaker& operator=(const ExampleMaker&) = delete;

    // The example of `schema` (a request body), made but not yet written.
    // A shared one is the example of a named schema that may come again:
    // its text is the same each time, so a caller may copy it from where
    // it put it before.
    struct Made {
        const void* example = nullptr;  // none: the schema gives no example
        bool shared = false;
    };
    Made body(const OpenApiSchema& schema, ExampleBudget& budget);
    // The pretty JSON text of a made example.
    std::string text(Made made);
    // See parameter_example_value.
    std::optional<std::string> parameter_value(const OpenApiParameter& parameter, ExampleBudget& budget);
    // See schema_example.
    std::optional<nlohmann::json> value(const OpenApiSchema& schema, std::vector<std::string>& trail, int depth,
                                        ExampleBudget& budget);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The example of a schema as a JSON value; references are resolved by the
// part of "$ref" after its last "/" among `named` (may be null).
std::optional<nlohmann::json> schema_example(const OpenApiSchema& schema, const SchemaMap* named,
                                             std::vector<std::string>& trail, int depth, ExampleBudget& budget);

// The same as pretty JSON text (two spaces per level). Callers start with an
// empty trail and depth 0.
std::optional<std::string> schema_example_text(const OpenApiSchema& schema, const SchemaMap* named,
                                               std::vector<std::string>& trail, int depth);

// The value of a parameter in a request: a string example or string schema
// example without its quotes, other examples as pretty JSON text, else by
// the Swagger 2 "type".
std::optional<std::string> parameter_example_value(const OpenApiParameter& parameter, const SchemaMap* named);
std::optional<std::string> parameter_example_value(const OpenApiParameter& parameter, const SchemaMap* named,
                                                   ExampleBudget& budget);

// Pretty JSON text of a value, two spaces per level.
std::string pretty_json(const nlohmann::json& value);

}  // namespace corvane_client::openapi

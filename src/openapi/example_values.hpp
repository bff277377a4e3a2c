// Example values for requests, made from the schemas and examples of an
// API description: a body for operations that take one and a value for
// each query and header parameter.
#pragma once

#include <cstddef>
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
    void note(const ReadFault& fault) {
        std::string text = fault.to_string();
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

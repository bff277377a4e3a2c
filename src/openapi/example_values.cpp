#include "openapi/example_values.hpp"

#include <algorithm>
#include <string_view>

#include "common/json.hpp"

namespace corvane_client::openapi {

namespace {

std::size_t value_count(const nlohmann::json& v) {
    std::size_t n = 1;
    if (v.is_structured())
        for (const auto& child : v) n += value_count(child);
    return n;
}

nlohmann::json string_example(const std::optional<std::string>& format) {
    if (!format) return "string";
    const std::string& f = *format;
    if (f == "uri" || f == "url") return "https://example.com";
    if (f == "email") return "user@example.com";
    if (f == "uuid") return "550e8400-e29b-41d4-a716-446655440000";
    if (f == "date") return "2024-01-01";
    if (f == "date-time") return "2024-01-01T00:00:00Z";
    if (f == "byte" || f == "binary") return "base64EncodedString";
    return "string";
}

std::string_view ref_name(std::string_view ref) {
    auto slash = ref.rfind('/');
    return slash == std::string_view::npos ? ref : ref.substr(slash + 1);
}

}  // namespace

std::string pretty_json(const nlohmann::json& value) {
    json::Writer w(2);
    w.generic(value);
    return w.take();
}

std::optional<nlohmann::json> schema_example(const OpenApiSchema& schema, const SchemaMap* named,
                                             std::vector<std::string>& trail, int depth, ExampleBudget& budget) {
    const OpenApiSchema* s = &schema;
    for (;;) {
        if (depth > kMaxExampleDepth) return std::nullopt;
        if (!budget.take(1)) return std::nullopt;
        if (s->fault) {
            budget.note(*s->fault);
            return std::nullopt;
        }
        if (s->example) {
            if (!budget.take(value_count(*s->example))) return std::nullopt;
            return *s->example;
        }
        if (s->ref) {
            std::string name(ref_name(*s->ref));
            if (std::find(trail.begin(), trail.end(), name) != trail.end()) return std::nullopt;
            if (const OpenApiSchema* target = named ? named->find(name) : nullptr) {
                trail.push_back(name);
                auto result = schema_example(*target, named, trail, depth + 1, budget);
                trail.pop_back();
                return result;
            }
        }
        if (s->all_of) {
            nlohmann::json merged = nlohmann::json::object();
            for (const auto& part : *s->all_of) {
                auto r = schema_example(part, named, trail, depth + 1, budget);
                if (!r || !r->is_object()) continue;
                for (auto& [key, value] : r->items()) merged[key] = std::move(value);
            }
            return merged;
        }
        if (s->one_of && !s->one_of->empty()) {
            s = &s->one_of->front();
            ++depth;
            continue;
        }
        if (s->any_of && !s->any_of->empty()) {
            s = &s->any_of->front();
            ++depth;
            continue;
        }
        break;
    }
    const std::string type = s->type.value_or("");
    if (type == "string") return string_example(s->format);
    if (type == "integer") return 0;
    if (type == "number") return 0.0;
    if (type == "boolean") return false;
    if (type == "array") {
        nlohmann::json list = nlohmann::json::array();
        if (s->items)
            if (auto item = schema_example(*s->items, named, trail, depth + 1, budget)) list.push_back(std::move(*item));
        return list;
    }
    if (type == "object") {
        nlohmann::json object = nlohmann::json::object();
        if (s->properties)
            for (const auto& [name, property] : *s->properties)
                if (auto value = schema_example(property, named, trail, depth + 1, budget))
                    object[name] = std::move(*value);
        return object;
    }
    if (s->enum_values && !s->enum_values->empty()) return s->enum_values->front();
    return std::nullopt;
}

std::optional<std::string> schema_example_text(const OpenApiSchema& schema, const SchemaMap* named,
                                               std::vector<std::string>& trail, int depth) {
    ExampleBudget budget;
    auto value = schema_example(schema, named, trail, depth, budget);
    if (!value) return std::nullopt;
    return pretty_json(*value);
}

std::optional<std::string> parameter_example_value(const OpenApiParameter& p, const SchemaMap* named,
                                                   ExampleBudget& budget) {
    if (p.example) {
        if (p.example->is_string()) return p.example->get<std::string>();
        return pretty_json(*p.example);
    }
    if (p.schema) {
        std::vector<std::string> trail;
        auto value = schema_example(*p.schema, named, trail, 0, budget);
        if (!value) return std::nullopt;
        if (value->is_string()) return value->get<std::string>();
        return pretty_json(*value);
    }
    if (!p.type) return std::nullopt;
    if (*p.type == "string") return "string";
    if (*p.type == "integer" || *p.type == "number") return "0";
    if (*p.type == "boolean") return "false";
    return std::nullopt;
}

std::optional<std::string> parameter_example_value(const OpenApiParameter& p, const SchemaMap* named) {
    ExampleBudget budget;
    return parameter_example_value(p, named, budget);
}

}  // namespace corvane_client::openapi

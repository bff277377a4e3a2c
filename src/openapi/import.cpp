/*
 * Turns the text of an OpenAPI 3 or Swagger 2 document, in JSON or YAML, into a flat list of
 * request templates with example parameters and bodies. The load functions parse the text to a
 * tree and `dispatch` picks the form; `parse_api` then reads the tree into the model, finds the
 * base URL and named schemas, and passes them to `reduce`. One ExampleMaker and one BodyTexts
 * serve the whole document there, so work on a named schema can be reused between operations.
 * Failures to parse or read return an error, while lesser problems gather in one warnings list
 * that ends up in the result.
 */
#include "openapi/import.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "openapi/example_values.hpp"
#include "openapi/reading.hpp"
#include "openapi/yaml_reader.hpp"

namespace corvane_client::openapi {

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::openapi::import";

constexpr std::string_view kNotASpec = "Not a valid OpenAPI or Swagger spec: missing 'openapi' or 'swagger' field";

// Text shorter than three bytes passes through unchanged. The load functions each call this, so
// that they can also be called directly; on text already stripped of its mark the second call
// changes nothing.
std::string_view skip_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// The text of a member that the model does not hold ("host", "basePath"),
// read like any text field; none when it is no text.
std::optional<std::string> member_text(const json::Value& object, std::string_view key) {
    json::Value v = object.find(key);
    std::string text;
    // `read_text` gives back a fault, so a true result means failure.
    if (!v || detail::read_text(*v, text)) return std::nullopt;
    return text;
}

// OpenAPI 3.1 and later may leave out "paths".
bool paths_may_be_absent(const json::Value& document) {
    // Only the number after "3." decides: "3.1.0" leaves "1.0", from which 1 is read up to the
    // dot, so paths may be absent; "3.0.3" gives 0 and they may not. "3.10" gives 10 and counts as
    // later than 3.1. A bare "3." has no digits, fails to convert and keeps paths required.
    auto version = member_text(document, "openapi");
    if (!version) return false;
    std::string_view v = *version;
    if (v.substr(0, 2) != "3.") return false;
    v.remove_prefix(2);
    unsigned minor = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), minor);
    return ec == std::errc{} && ptr != v.data() && minor >= 1;
}

// The text of a fault that refuses the document. A fault of the version
// member itself, which the import chose the reading by, is named by its
// message alone.
std::string refusal_text(const ReadFault& fault) {
    if (fault.pointer == "/openapi" || fault.pointer == "/swagger") return fault.message;
    return fault.to_string();
}

AppResult<OpenApiSpec> read_spec(json::Document& document, std::vector<std::string>& warnings) {
    SpecReadOptions options;
    options.paths_optional = paths_may_be_absent(document);
    options.keep_going = true;
    options.boolean_schemas = true;
    // Asked of the tree because the model cannot tell: its `paths` is empty both for a missing
    // member and for an empty object, and only the missing one earns the warning below.
    const bool had_paths = document.find("paths") != nullptr;
    auto spec = parse_openapi_spec(document, options, &warnings);
    if (!spec) return err(AppError::parse(fmt::format("Failed to parse spec: {}", refusal_text(spec.error()))));
    if (!had_paths) warnings.push_back("The document has no paths (webhooks are not imported), so no requests were made");
    return std::move(*spec);
}

// The request bodies written so far, by the shared example each one was
// written from: a shared example that comes again shares the body it gave
// first rather than being written again.
class BodyTexts {
public:
    // Without `done` nothing is looked up or recorded, and each body is written afresh. The list
    // is held by pointer and its entries by index, so it may grow, but it must outlive this object
    // and keep its order.
    explicit BodyTexts(const std::vector<ParsedOperation>* done = nullptr) : done_(done) {}
    BodyText text(ExampleMaker& examples, ExampleMaker::Made made) const {
        if (!made.example) return {};
        // The address of the example is the key. That works because the maker's nodes stay in
        // place for its whole life, so the maker must live as long as these entries are used.
        if (made.shared && done_)
            if (auto it = first_.find(made.example); it != first_.end()) return (*done_)[it->second].body;
        return BodyText(examples.text(made));
    }
    // Operation `index` of those done is complete; its body was written from `made`.
    void done(ExampleMaker::Made made, std::size_t index) {
        // The first index stays. If operations 0, 1 and 2 share one example, 0 writes the text and
        // is recorded, and 1 and 2 both take the body of operation 0.
        if (made.shared && done_) first_.try_emplace(made.example, index);
    }

private:
    const std::vector<ParsedOperation>* done_;
    std::unordered_map<const void*, std::size_t> first_;
};

// reduce_openapi_operation with the examples of the whole document.
// `body_made` is set to what the body was written from.
ParsedOperation reduce_operation(const std::string& path, std::string_view method, const OpenApiOperation& operation,
                                 ExampleMaker& examples, const BodyTexts& bodies, ExampleMaker::Made& body_made,
                                 const std::vector<OpenApiParameter>& shared_parameters,
                                 std::vector<std::string>* warnings);

// `named` points into `spec` or is null, and the examples refer to schema data in place, so `spec`
// must not change while this runs. Operations come out in the order of the paths and, within a
// path, in that of `path_item_operations`.
ParsedApi reduce(const OpenApiSpec& spec, std::optional<std::string> base_url, const SchemaMap* named,
                 std::vector<std::string> warnings) {
    ParsedApi api;
    api.title = spec.info.title;
    api.description = spec.info.description;
    api.base_url = std::move(base_url);
    api.warnings = std::move(warnings);
    ExampleMaker examples(named);
    BodyTexts bodies(&api.operations);
    std::size_t count = 0;
    // A first pass only counts, so that the list is allocated once.
    for (const auto& entry : spec.paths) count += path_item_operations(entry.second).size();
    api.operations.reserve(count);
    for (const auto& [path, item] : spec.paths) {
        for (const auto& [method, op] : path_item_operations(item)) {
            ExampleMaker::Made made;
            api.operations.push_back(
                reduce_operation(path, method, *op, examples, bodies, made, item.parameters, &api.warnings));
            // Has to follow the push_back: the index recorded is that of the operation just added.
            bodies.done(made, api.operations.size() - 1);
        }
    }
    for (const auto& w : api.warnings) LOG_WARN("OpenAPI import: {}", w);
    return api;
}

// None without a textual host, since the other parts are no use alone. Of several schemes the
// first counts: ["http", "https"] gives http. A missing or empty list, or a first entry that is no
// text, leaves https; a missing or non-text basePath becomes "/".
std::optional<std::string> swagger2_base_url(const json::Value& document) {
    auto host = member_text(document, "host");
    if (!host) return std::nullopt;
    std::string scheme = "https";
    if (json::Value schemes = document.find("schemes"); schemes && schemes->is_array() && !schemes->items().empty()) {
        std::string first;
        if (!detail::read_text(schemes->items().front(), first)) scheme = std::move(first);
    }
    std::string base_path = member_text(document, "basePath").value_or("/");
    return fmt::format("{}://{}{}", scheme, *host, base_path);
}

// Requests are made without the operations' responses: they go before the
// examples are made, so their records are not held beside the bodies.
void forget_responses(OpenApiSpec& spec) {
    for (auto& entry : spec.paths) {
        OpenApiPathItem& item = entry.second;
        // Names each operation slot of OpenApiPathItem; a method added there belongs here and in
        // `path_item_operations` too.
        for (auto* op : {&item.get, &item.post, &item.put, &item.patch, &item.del, &item.head, &item.options})
            if (*op) (*op)->responses = {};
    }
}

// Decides where the base URL and the named schemas are taken from: `servers` and `components`, or
// the host members of the tree and `definitions`.
enum class Form { OpenApi3, Swagger2 };

// With `release`, the document is let go of once the model is read: the
// examples are made from the model alone.
AppResult<ParsedApi> parse_api(json::Document& document, Form form, bool release) {
    std::vector<std::string> warnings;
    auto spec = read_spec(document, warnings);
    if (!spec) return err(std::move(spec).error());
    std::optional<std::string> base_url;
    // Will point into `*spec`, which therefore has to stay where it is until `reduce` returns.
    const SchemaMap* named = nullptr;
    if (form == Form::OpenApi3) {
        // Only the first server is used, with placeholders in its URL left as written.
        if (!spec->servers.empty()) base_url = spec->servers.front().url;
        named = spec->components && spec->components->schemas ? &*spec->components->schemas : nullptr;
    } else {
        // Reads the tree, not the model, so it has to come before the document is released below.
        base_url = swagger2_base_url(document);
        named = spec->definitions ? &*spec->definitions : nullptr;
    }
    if (release) document = json::Document{};
    forget_responses(*spec);
    return reduce(*spec, std::move(base_url), named, std::move(warnings));
}

// "openapi" is looked for first, so a document with both members is read as OpenAPI 3. A root that
// is no object, such as a list, gets the same error as one with neither member. The tree is
// released early because the load functions have no use for it afterwards.
AppResult<ParsedApi> dispatch(json::Document& document) {
    if (document.is_object()) {
        if (document.find("openapi")) return parse_api(document, Form::OpenApi3, true);
        if (document.find("swagger")) return parse_api(document, Form::Swagger2, true);
    }
    return err(AppError::parse(std::string(kNotASpec)));
}

}  // namespace

// The first character after any white space decides. A YAML document in flow style that opens with
// "{" is thus read as JSON, and everything else, empty text included, goes to the YAML reader.
AppResult<ParsedApi> load_openapi_spec(std::string_view text) {
    text = skip_bom(text);
    std::string_view rest = text::trim_start(text);
    if (!rest.empty() && rest.front() == '{') return load_openapi_spec_json(text);
    return load_openapi_spec_yaml(text);
}

AppResult<ParsedApi> load_openapi_spec_json(std::string_view text) {
    auto document = json::parse_document(skip_bom(text));
    if (!document) return err(AppError::parse(fmt::format("Invalid JSON: {}", document.error().to_string())));
    return dispatch(*document);
}

AppResult<ParsedApi> load_openapi_spec_yaml(std::string_view text) {
    text = skip_bom(text);
    YamlLimits limits;
    // a document without aliases always fits; aliases may add up to the floor
    limits.max_nodes = std::max<std::size_t>(limits.max_nodes, text.size());
    auto document = parse_yaml_document(text, limits);
    if (!document) return err(AppError::parse(fmt::format("Invalid YAML: {}", document.error())));
    return dispatch(*document);
}

// The caller keeps its document here, though reading still normalises the tree in place.
AppResult<ParsedApi> parse_openapi3_api(json::Document& document) { return parse_api(document, Form::OpenApi3, false); }

AppResult<ParsedApi> parse_swagger2_api(json::Document& document) { return parse_api(document, Form::Swagger2, false); }

// The results point into `item`, which must outlive them and stay unchanged; the method names are
// literals. The order of the calls below sets the order of the operations within a path.
std::vector<MethodOperation> path_item_operations(const OpenApiPathItem& item) {
    std::vector<MethodOperation> out;
    auto add = [&](std::string_view method, const std::optional<OpenApiOperation>& op) {
        if (op) out.push_back(MethodOperation{method, &*op});
    };
    add("GET", item.get);
    add("POST", item.post);
    add("PUT", item.put);
    add("PATCH", item.patch);
    add("DELETE", item.del);
    add("HEAD", item.head);
    add("OPTIONS", item.options);
    return out;
}

ParsedOperation reduce_openapi_operation(const std::string& path, std::string_view method,
                                         const OpenApiOperation& operation, const SchemaMap* named,
                                         const std::vector<OpenApiParameter>& shared_parameters,
                                         std::vector<std::string>* warnings) {
    // The maker lives for this one call, so nothing is reused between calls; the empty BodyTexts
    // makes the body text be written directly.
    ExampleMaker examples(named);
    ExampleMaker::Made made;
    return reduce_operation(path, method, operation, examples, BodyTexts{}, made, shared_parameters, warnings);
}

namespace {

ParsedOperation reduce_operation(const std::string& path, std::string_view method, const OpenApiOperation& operation,
                                 ExampleMaker& examples, const BodyTexts& bodies, ExampleMaker::Made& body_made,
                                 const std::vector<OpenApiParameter>& shared_parameters,
                                 std::vector<std::string>* warnings) {
    ParsedOperation out;
    out.path = path;
    out.method = std::string(method);
    out.tags = operation.tags;
    out.operation_id = operation.operation_id;
    out.summary = operation.summary;

    bool cut_short = false;
    std::vector<std::string> left_out;
    // Each example has a budget of its own, so a huge schema cannot starve the next one. This
    // merges their outcomes for the operation, with each fault kept once. A reused example notes
    // its faults again in the new budget, so every operation that uses it still gets its warnings.
    auto note = [&](const ExampleBudget& budget) {
        cut_short = cut_short || budget.exhausted;
        for (const auto& fault : budget.left_out)
            if (std::find(left_out.begin(), left_out.end(), fault) == left_out.end()) left_out.push_back(fault);
    };
    BodyText body;
    auto handle = [&](const OpenApiParameter& p) {
        // Parameters in other places, such as the path, add nothing to the result.
        if (p.in == "query" || p.in == "header") {
            ExampleBudget budget;
            auto value = examples.parameter_value(p, budget);
            note(budget);
            (p.in == "query" ? out.query_parameters : out.header_parameters).emplace_back(p.name, std::move(value));
        } else if (p.in == "body" && p.schema) {
            ExampleBudget budget;
            // `body_made` and `body` must change together: the caller records the pair, and a
            // mismatch would hand a later operation the wrong body.
            body_made = examples.body(*p.schema, budget);
            body = bodies.text(examples, body_made);
            note(budget);
        }
    };
    // The operation's own parameters come second, so its body parameter replaces a shared one.
    for (const auto& p : shared_parameters) handle(p);
    for (const auto& p : operation.parameters) handle(p);

    // The request body is used only when no body parameter produced a body. The check for empty
    // content also makes `content.begin()` below valid.
    if (!body && operation.request_body && !operation.request_body->content.empty()) {
        const ContentMap& content = operation.request_body->content;
        const OpenApiMediaType* media = nullptr;
        // The order of this list is the preference, whatever the order in the document: with
        // text/plain and multipart/form-data the latter is taken. If none of the three is present,
        // the first entry of the content is used.
        for (std::string_view preferred : {"application/json", "application/x-www-form-urlencoded", "multipart/form-data"})
            if ((media = content.find(preferred))) break;
        if (!media) media = &content.begin()->second;
        // An explicit example wins over the schema and is written whole, without a budget.
        // `body_made` is cleared because this text comes from no schema example and must not be
        // recorded for sharing.
        if (media->example) {
            body = pretty_json(*media->example);
            body_made = {};
        } else if (media->schema) {
            ExampleBudget budget;
            body_made = examples.body(*media->schema, budget);
            body = bodies.text(examples, body_made);
            note(budget);
        }
    }
    out.body = std::move(body);
    if (!warnings) return out;
    // One warning per operation, however many of its examples ran out of budget.
    if (cut_short)
        warnings->push_back(fmt::format("{} {}: an example was cut short because its schema expands too far",
                                        out.method, out.path));
    for (const auto& fault : left_out)
        warnings->push_back(fmt::format("{} {}: a schema that does not fit gives no example: {}", out.method, out.path, fault));
    return out;
}

}  // namespace

}  // namespace corvane_client::openapi

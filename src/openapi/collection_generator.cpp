/*
 * Operations are grouped by tag, the groups are walked in name order, and each operation becomes
 * one request through make_request, which combines the name, URL, header and query rules of the
 * helpers above it. Both public generators share the generate template and differ only in how a
 * body is obtained: copied from a const description, or moved out of one that is given up.
 * import_openapi_collection puts loading in front and is where a failure can be returned;
 * generation itself has no error result.
 */
#include "openapi/collection_generator.hpp"

#include <map>
#include <ostream>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::openapi {

namespace {

static constexpr std::string_view kLogTarget = "corvane_client::openapi::collection_generator";

// The byte length of the UTF-8 sequence that starts with `lead` (1 for a
// byte that starts none).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Bytes from 0xF5 up also arrive here and get 1. Continuation bytes and 0xC0 and 0xC1 fall
    // through to the last return.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

std::string_view method_word(std::string_view method) {
    if (method == "GET") return "Get";
    if (method == "POST") return "Create";
    if (method == "PUT") return "Update";
    if (method == "PATCH") return "Patch";
    if (method == "DELETE") return "Delete";
    return "Request";
}

// The operation id wins over the summary, and both are used unchanged. Without them the name comes
// from the method and the fixed path segments: GET "/pets/{petId}/toys" gives "GetPetsToys".
std::string request_name(const ParsedOperation& op) {
    if (op.operation_id) return *op.operation_id;
    if (op.summary) return *op.summary;
    std::string name(method_word(op.method));
    std::string_view path = op.path;
    for (std::size_t start = 0;;) {
        auto slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!segment.empty() && segment.front() != '{') name += capitalize_first_letter(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return name;
}

std::string request_url(const std::optional<std::string>& base_url, std::string_view path) {
    std::string base = base_url.value_or("http://localhost");
    // A query or fragment of the server URL stays after the joined path.
    std::string tail;
    if (const auto cut = base.find_first_of("?#"); cut != std::string::npos) {
        tail = base.substr(cut);
        base.resize(cut);
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string joined;
    PathSegmentWalk walk{path};
    bool first = true;
    while (auto segment = next_openapi_path_segment(walk)) {
        // An empty `joined` can't stand for the first round: "/pets" starts with an empty segment,
        // and its leading slash would be lost.
        if (!first) joined += '/';
        joined += *segment;
        first = false;
    }
    if (!joined.empty() && joined.front() == '/') return base + joined + tail;
    return base + "/" + joined + tail;
}

// The import turns user information in a URL into the request's Basic
// auth, which sends its own Authorization header: a header parameter of
// that name would make it two.
bool sends_user_info(const std::optional<std::string>& base_url) {
    if (!base_url) return false;
    const auto info = url::written_user_info(*base_url);
    // Empty user information counts as none, so a header parameter named authorization is then
    // kept.
    return info && !info->empty();
}

GeneratedRequest make_request(const ParsedApi& api, const ParsedOperation& op, BodyText body,
                              std::optional<std::int32_t> folder) {
    GeneratedRequest r;
    r.name = request_name(op);
    r.method = op.method;
    r.url = request_url(api.base_url, op.path);
    r.headers.emplace_back("Accept", "application/json");
    const bool user_info = sends_user_info(api.base_url);
    for (const auto& [name, value] : op.header_parameters) {
        if (user_info && text::iequals_ascii(name, "authorization")) continue;
        // A header parameter without a value is sent with the placeholder text "value", while a
        // query parameter without one is dropped below.
        r.headers.emplace_back(name, value.value_or("value"));
    }
    // Tests `body` before it is moved into the request. For other methods, such as DELETE, the
    // body is still stored but no Content-Type is added.
    if (body && (op.method == "POST" || op.method == "PUT" || op.method == "PATCH"))
        r.headers.emplace_back("Content-Type", "application/json");
    for (const auto& [name, value] : op.query_parameters)
        if (value) r.query_parameters.emplace_back(name, *value);
    r.body = std::move(body);
    r.folder_id = folder;
    return r;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const BodyText& body) {
    return body ? out << *body : out << "(no body)";
}

std::string capitalize_first_letter(std::string_view text) {
    if (text.empty()) return {};
    // The lead byte may promise more bytes than the text has; the minimum keeps a cut-off sequence
    // within the text.
    std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
    return text::to_upper(text.substr(0, n)) + std::string(text.substr(n));
}

std::optional<std::string> next_openapi_path_segment(PathSegmentWalk& walk) {
    if (walk.done) return std::nullopt;
    auto slash = walk.rest.find('/');
    std::string_view segment = walk.rest.substr(0, slash);
    // The flag is needed because an empty `rest` is not the end: "a/" gives "a", then an empty
    // segment, and only then none.
    if (slash == std::string_view::npos) walk.done = true;
    else walk.rest.remove_prefix(slash + 1);
    if (segment.size() >= 2 && segment.front() == '{' && segment.back() == '}')
        return fmt::format("{{{{{}}}}}", segment.substr(1, segment.size() - 2));
    return std::string(segment);
}

namespace {

// `body_of(operation)` gives the body of its request.
template <class BodyOf>
GeneratedCollection generate(const ParsedApi& api, std::int32_t collection_id, BodyOf&& body_of) {
    GeneratedCollection out;
    out.collection.id = collection_id;
    out.collection.name = api.title + " (OpenAPI)";
    out.collection.description = api.description;
    out.collection.sort_order = 0;

    // std::string orders by bytes, as unsigned values
    std::map<std::string, std::vector<const ParsedOperation*>> groups;
    // The groups hold pointers into api.operations, so that vector must not change until generate
    // returns. Only the first tag counts, which puts each operation in exactly one group.
    for (const auto& op : api.operations) groups[op.tags.empty() ? "default" : op.tags.front()].push_back(&op);
    // Three operations under one tag make no folder, four make one, and two tags with one
    // operation each make two. Without operations there are no groups and so no folders.
    const bool make_folders = !(groups.size() == 1 && groups.begin()->second.size() < 4);

    std::int32_t next_id = 1;
    for (const auto& [name, ops] : groups) {
        std::optional<std::int32_t> folder;
        if (make_folders) {
            models::CollectionFolder f;
            f.id = next_id;
            f.sort_order = next_id;
            f.collection_id = collection_id;
            f.name = name;
            out.folders.push_back(std::move(f));
            // Moves the counter on only after the id, sort order and request link have used the
            // same number.
            folder = next_id++;
        }
        for (const ParsedOperation* op : ops) out.requests.push_back(make_request(api, *op, body_of(*op), folder));
    }
    return out;
}

}  // namespace

GeneratedCollection generate_openapi_collection(const ParsedApi& api, std::int32_t collection_id) {
    return generate(api, collection_id, [](const ParsedOperation& op) { return op.body; });
}

GeneratedCollection generate_openapi_collection(ParsedApi&& api, std::int32_t collection_id) {
    std::vector<BodyText> bodies;
    bodies.reserve(api.operations.size());
    for (auto& op : api.operations) bodies.push_back(std::move(op.body));
    // The position in `bodies` is the operation's distance from this pointer. It holds because
    // generate takes `api` by reference and its groups point into the same vector.
    const ParsedOperation* first = api.operations.data();
    // each operation is made into one request, so each body is taken once
    return generate(api, collection_id, [&](const ParsedOperation& op) { return std::move(bodies[&op - first]); });
}

AppResult<OpenApiImportResult> import_openapi_collection(std::string_view text, std::int32_t collection_id) {
    auto api = load_openapi_spec(text);
    if (!api) {
        LOG_ERROR("Error parsing OpenAPI spec: {}", api.error().to_string());
        return err(std::move(api).error());
    }
    OpenApiImportResult result;
    // Taken out first, since the next call gives the description away.
    result.warnings = std::move(api->warnings);
    result.generated = generate_openapi_collection(std::move(*api), collection_id);
    result.summary = fmt::format("Imported {} endpoints from OpenAPI spec", result.generated.requests.size());
    return result;
}

std::string openapi_import_failure_text(const AppError& error) {
    return fmt::format("Invalid OpenAPI spec: {}", error.to_string());
}

}  // namespace corvane_client::openapi

#include "import/har_collection.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/url.hpp"
#include "import/har_model.hpp"

namespace corvane_client::import_ {
namespace {

// HTTP/2 pseudo-headers (":authority", ":path", ...) describe the recorded
// connection, and Content-Length the recorded body; neither may be sent
// again as an ordinary header, so the import leaves them out.
bool keeps_header(std::string_view name) {
    if (!name.empty() && name.front() == ':') return false;
    return !text::iequals_ascii(name, "content-length");
}

struct HostAndPath {
    std::optional<std::string> host;
    std::string path;
};

HostAndPath host_and_path(const std::string& url_text) {
    auto parsed = url::Url::parse(url_text);
    if (!parsed) return {std::nullopt, url_text};
    HostAndPath out;
    if (parsed->has_authority()) out.host = parsed->host();
    out.path = parsed->path();
    return out;
}

ImportedRequest to_imported_request(HarRequest&& request, std::string path) {
    ImportedRequest out;
    out.name = fmt::format("{} {}", request.method, path);
    out.method = std::move(request.method);
    out.url = std::move(request.url);
    for (auto& h : request.headers)
        if (keeps_header(h.name)) out.headers.emplace_back(std::move(h.name), std::move(h.value));
    // The rows are the URL's own query, decoded once, as the request editor
    // lists it: a recorded "queryString" holds its values as they stand in
    // the URL ("26.0%20r0"), and rows made from it would go out once more.
    out.query_params = url::query_params_from_url(out.url);
    if (request.post_data) out.body = std::move(request.post_data->text);
    return out;
}

}  // namespace

AppResult<ImportedCollection> import_har_collection(std::string_view text) {
    auto root = read_har_document(text);
    if (!root) return err(AppError::parse(fmt::format("Invalid HAR JSON: {}", root.error().to_string())));
    HarLog& log = root->log;

    ImportedCollection out;
    out.name = log.creator.name.empty() ? std::string("Imported HAR Collection")
                                        : fmt::format("HAR - {}", log.creator.name);
    out.description = fmt::format("Imported from HAR v{}", log.version);

    std::unordered_map<std::string, std::size_t> folder_of_host;
    for (auto& entry : log.entries) {
        auto [host, path] = host_and_path(entry.request.url);
        ImportedRequest request = to_imported_request(std::move(entry.request), std::move(path));
        if (!host) {
            out.requests.push_back(std::move(request));
            continue;
        }
        auto [it, inserted] = folder_of_host.try_emplace(*host, out.folders.size());
        if (inserted) out.folders.push_back(ImportedFolder{*host, {}});
        out.folders[it->second].requests.push_back(std::move(request));
    }
    return out;
}

CollectionFile har_collection_file(ImportedCollection har) {
    CollectionFile file;
    file.collection.name = std::move(har.name);
    file.collection.description = std::move(har.description);
    std::int32_t order = 0;
    auto add = [&](ImportedRequest& q, std::optional<std::int32_t> folder) {
        models::CollectionRequest r;
        r.folder_id = folder;
        r.name = std::move(q.name);
        r.method = std::move(q.method);
        r.url = std::move(q.url);
        r.headers = std::move(q.headers);
        r.params = std::move(q.query_params);
        r.body = std::move(q.body);
        r.body_type = imported_body_type(r.headers, r.body);
        r.sort_order = ++order;
        file.requests.push_back(std::move(r));
    };
    std::int32_t folder_id = 0;
    for (auto& folder : har.folders) {
        models::CollectionFolder f;
        f.id = ++folder_id;
        f.name = std::move(folder.name);
        f.sort_order = folder_id;
        file.folders.push_back(f);
        for (auto& q : folder.requests) add(q, f.id);
    }
    for (auto& q : har.requests) add(q, std::nullopt);
    return file;
}

}  // namespace corvane_client::import_

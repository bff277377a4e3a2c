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
    for (auto& q : request.query_string) out.query_params.emplace_back(std::move(q.name), std::move(q.value));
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

}  // namespace corvane_client::import_

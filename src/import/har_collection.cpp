#include "import/har_collection.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/url.hpp"
#include "import/har_model.hpp"
#include "import/postman.hpp"
#include "models/lookups.hpp"
#include "models/sent_content_type.hpp"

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

bool names_multipart(std::string_view media_type) {
    return text::ascii_lower(text::trim(media_type)).starts_with("multipart/form-data");
}

// A recorded file name as the name of a file in the working folder: its
// last path segment, so that a name from the archive never reaches
// elsewhere; none when nothing usable is left.
std::optional<std::string> file_in_working_folder(std::string_view recorded) {
    const std::size_t slash = recorded.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? recorded : recorded.substr(slash + 1);
    if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(base);
}

// A body recorded as "params" only (HAR allows it, and our own export
// writes multipart bodies so): a multipart body field by field, files by
// their names, or a form body encoded as sending encodes it.
void body_from_params(HarPostData& post, ImportedRequest& out, std::vector<std::string>& warnings) {
    const bool multipart = names_multipart(post.mime_type) ||
                           std::any_of(post.params.begin(), post.params.end(), [](const auto& p) { return p.file_name; });
    if (!multipart) {
        std::string body;
        for (const auto& p : post.params) {
            if (!body.empty()) body += '&';
            body += url::percent_encode(p.name) + '=' + url::percent_encode(p.value.value_or(""));
        }
        out.body = std::move(body);
        out.body_type = models::BodyType::FormUrlencoded;
        return;
    }
    std::vector<models::MultipartField> fields;
    for (auto& p : post.params) {
        models::MultipartField field;
        field.name = std::move(p.name);
        if (p.file_name) {
            models::MultipartValue::File file;
            if (auto name = file_in_working_folder(*p.file_name)) {
                warnings.push_back(fmt::format("{}: multipart field {} sends the file {} from the working folder",
                                               replace_line_breaks(out.name), replace_line_breaks(field.name),
                                               replace_line_breaks(*name)));
                file.path = *name;
                file.filename = std::move(*name);
            }
            field.value = models::MultipartValue(std::move(file));
        } else {
            field.value = models::MultipartValue(models::MultipartValue::Text{p.value.value_or("")});
        }
        fields.push_back(std::move(field));
    }
    out.body = models::multipart_fields_to_json(fields);
    out.body_type = models::BodyType::Multipart;
    // A recorded multipart Content-Type names the recorded body's boundary;
    // sending chooses its own.
    std::erase_if(out.headers, [](const auto& h) { return text::iequals_ascii(h.first, "content-type") && names_multipart(h.second); });
}

ImportedRequest to_imported_request(HarRequest&& request, std::string path, std::vector<std::string>& warnings) {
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
    if (request.post_data) {
        auto& post = *request.post_data;
        out.body_media_type = std::move(post.mime_type);
        if (post.text) out.body = std::move(post.text);
        else if (!post.params.empty()) body_from_params(post, out, warnings);
    }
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
        ImportedRequest request = to_imported_request(std::move(entry.request), std::move(path), out.warnings);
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

namespace {

// The body kind of a request and, when no kind stands for its recorded
// media type, the Content-Type header that keeps it. A Content-Type header
// of the entry decides as for any import; without one the post data's
// media type does.
models::BodyType har_body_type(ImportedRequest& q) {
    if (q.body_type) return *q.body_type;
    if (!q.body || q.body_media_type.empty() || models::find_content_type_pair(q.headers))
        return imported_body_type(q.headers, q.body);
    using models::BodyType;
    const std::string media = text::ascii_lower(text::trim(q.body_media_type));
    BodyType kind = BodyType::Text;
    for (const BodyType k : {BodyType::Json, BodyType::Xml, BodyType::Html, BodyType::FormUrlencoded, BodyType::Binary})
        if (media == models::body_type_media_type(k)) kind = k;
    if (models::sent_raw_content_type(models::saved_body_content_type(kind), *q.body) != q.body_media_type)
        q.headers.emplace_back("Content-Type", q.body_media_type);
    return kind;
}

}  // namespace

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
        r.body_type = har_body_type(q);
        r.headers = std::move(q.headers);
        r.params = std::move(q.query_params);
        r.body = std::move(q.body);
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

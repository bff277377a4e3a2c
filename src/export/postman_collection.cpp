#include "export/postman_collection.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "common/url.hpp"

namespace corvane_client::export_ {

namespace {

// Escapes only what would change the query's structure, so placeholders
// such as {{name}} stay readable.
std::string query_piece(std::string_view s, bool is_name) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&': out += "%26"; break;
            case '#': out += "%23"; break;
            case '+': out += "%2B"; break;
            case ' ': out += "%20"; break;
            case '=':
                if (is_name) { out += "%3D"; break; }
                [[fallthrough]];
            default: out += ch;
        }
    }
    return out;
}

void write_items(json::Writer& w, const std::vector<PostmanExportItem>& items) {
    w.begin_array();
    for (const auto& it : items) {
        w.begin_object();
        w.key("name").string(it.name);
        if (!it.item.empty()) {
            w.key("item");
            write_items(w, it.item);
        }
        if (it.request) {
            const auto& r = *it.request;
            w.key("request").begin_object();
            w.key("method").string(r.method);
            w.key("header").begin_array();
            for (const auto& [k, v] : r.header) w.begin_object().key("key").string(k).key("value").string(v).end_object();
            w.end_array();
            if (r.body) w.key("body").begin_object().key("mode").string(r.body->mode).key("raw").string(r.body->raw).end_object();
            w.key("url").begin_object().key("raw").string(r.url).end_object();
            w.end_object();
        }
        w.end_object();
    }
    w.end_array();
}

}  // namespace

std::string url_with_stored_params(std::string_view url, const models::NamedValues& params) {
    if (params.empty()) return std::string(url);
    std::size_t hash = url.find('#');
    std::string_view head = url.substr(0, hash);
    std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
    std::size_t question = head.find('?');
    std::string_view query = question == std::string_view::npos ? std::string_view() : head.substr(question + 1);
    auto decoded = url::form_urlencoded_parse(query);
    std::vector<std::pair<std::string, std::string>> raw;
    for (std::size_t start = 0; start <= query.size() && !query.empty();) {
        std::size_t amp = query.find('&', start);
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        std::size_t eq = piece.find('=');
        raw.emplace_back(std::string(piece.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(piece.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    std::string out(head);
    bool need_separator = question != std::string_view::npos && !query.empty() && query.back() != '&';
    if (question == std::string_view::npos) out += '?';
    bool added = false;
    for (const auto& p : params) {
        auto present = [&](const auto& list) { return std::find(list.begin(), list.end(), p) != list.end(); };
        if (present(decoded) || present(raw)) continue;
        if (need_separator) out += '&';
        out += query_piece(p.first, true) + "=" + query_piece(p.second, false);
        need_separator = true;
        added = true;
    }
    if (!added) return std::string(url);
    out += fragment;
    return out;
}

PostmanExportItem build_postman_request(const models::CollectionRequest& request) {
    PostmanExportRequest r;
    r.method = request.method;
    r.header = request.headers;
    if (request.body) r.body = PostmanExportBody{"raw", *request.body};
    r.url = url_with_stored_params(request.url, request.params);
    return PostmanExportItem{request.name, {}, std::move(r)};
}

AppResult<std::string> export_postman_collection(const import_::CollectionFile& file) {
    std::vector<PostmanExportItem> items;
    for (const auto& folder : file.folders) {
        PostmanExportItem f{folder.name, {}, std::nullopt};
        for (const auto& q : file.requests)
            if (q.folder_id == folder.id) f.item.push_back(build_postman_request(q));
        items.push_back(std::move(f));
    }
    for (const auto& q : file.requests)
        if (!q.folder_id) items.push_back(build_postman_request(q));
    json::Writer w(2);
    w.begin_object();
    w.key("info").begin_object();
    w.key("name").string(file.collection.name);
    if (file.collection.description) w.key("description").string(*file.collection.description);
    w.key("schema").string(kPostmanSchemaUrl);
    w.end_object();
    w.key("item");
    write_items(w, items);
    w.end_object();
    return w.take();
}

}  // namespace corvane_client::export_

/*
 * Converts a collection in two stages: first a tree of plain item structs, then a walk over that
 * tree that streams JSON. build_postman_request makes each leaf by adding the stored parameters to
 * the URL, cutting the result into parts and choosing a body mode. export_postman_collection puts
 * those leaves into folder items or at the top level, and write_items descends through them. The
 * write functions emit keys into whatever object is open, so the order of their calls is the
 * layout of the output.
 */
#include "export/postman_collection.hpp"

#include <algorithm>
#include <array>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "models/assembly.hpp"
#include "models/lookups.hpp"

namespace corvane_client::export_ {

namespace {

// Escapes only what would change the query's structure, so placeholders
// such as {{name}} stay readable.
std::string query_piece(std::string_view s, bool is_name) {
    // A "%" passes unchanged, so text that is already percent-encoded is not encoded twice. The
    // value "a b&c" becomes "a%20b%26c".
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&': out += "%26"; break;
            case '#': out += "%23"; break;
            case '+': out += "%2B"; break;
            case ' ': out += "%20"; break;
            case '=':
                // Readers split a pair at its first "=", so only one in a name would move the
                // split: the name "a=b" becomes "a%3Db", while the value "a=b" stays.
                if (is_name) { out += "%3D"; break; }
                [[fallthrough]];
            default: out += ch;
        }
    }
    return out;
}

// Keeps empty pieces, and empty text gives one empty piece. A path "users/" therefore gives
// "users" and "", which preserves the trailing slash.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// The methods whose body the format's runners drop unless the request
// turns body pruning off.
bool body_is_pruned(std::string_view method) {
    static constexpr std::array<std::string_view, 5> kPruned = {"GET", "HEAD", "COPY", "PURGE", "UNLOCK"};
    const std::string upper = text::ascii_upper(method);
    return std::find(kPruned.begin(), kPruned.end(), upper) != kPruned.end();
}

// The body in the mode that makes the runners send what sending a saved
// request sends: the raw language gives their content type, form pairs
// are decoded so that placeholders can be filled in, multipart fields are
// listed one by one.
PostmanExportBody build_body(const models::CollectionRequest& request, const std::string& text) {
    using models::BodyType;
    PostmanExportBody body;
    // The text is kept as raw from the start, so a branch that returns early still carries the
    // body. The branches that build a field list clear it and set the mode.
    body.raw = text;
    switch (request.body_type) {
        case BodyType::FormUrlencoded:
            body.mode = "urlencoded";
            body.raw.clear();
            // Pairs with an empty key are dropped. "a=1&b=x+y" gives the fields a with "1" and b
            // with "x y".
            for (auto& [key, value] : url::form_urlencoded_parse(text))
                if (!key.empty()) body.fields.push_back({std::move(key), std::move(value), std::nullopt, std::nullopt});
            return body;
        case BodyType::Multipart: {
            auto fields = models::parse_multipart_fields_json(text);
            if (!fields) return body;  // not a field list: kept as the text it is
            body.mode = "formdata";
            body.raw.clear();
            for (auto& field : *fields) {
                if (field.name.empty()) continue;
                if (auto* t = std::get_if<models::MultipartValue::Text>(&field.value.value)) {
                    body.fields.push_back({std::move(field.name), std::move(t->text), "text", std::nullopt});
                } else {
                    // Whatever is not text is taken to be a file; std::get throws if the variant
                    // ever holds a third kind.
                    auto& file = std::get<models::MultipartValue::File>(field.value.value);
                    // The path, or without one the file name, which the
                    // readers show and take the name from.
                    std::optional<std::string> src;
                    if (!file.path.empty()) src = std::move(file.path);
                    else if (file.filename && !file.filename->empty()) src = std::move(file.filename);
                    // With neither path nor file name the field is still listed as a file, just
                    // without "src".
                    body.fields.push_back({std::move(field.name), std::nullopt, "file", std::move(src)});
                }
            }
            return body;
        }
        case BodyType::Json:
        case BodyType::Graphql: body.language = "json"; return body;
        case BodyType::Xml: body.language = "xml"; return body;
        case BodyType::Html: body.language = "html"; return body;
        case BodyType::None:
        case BodyType::Text:
            // The language is set only when the text is a JSON document; otherwise it stays unset
            // and write_request leaves out the options.
            if (models::is_json_document_text(text)) body.language = "json";
            return body;
        case BodyType::Binary: return body;
    }
    return body;
}

// Serves both body fields and query rows. An absent optional leaves its key out, which keeps a
// query flag without "=" distinct from one with an empty value.
void write_fields(json::Writer& w, const std::vector<PostmanExportField>& fields) {
    w.begin_array();
    for (const auto& f : fields) {
        w.begin_object();
        w.key("key").string(f.key);
        if (f.value) w.key("value").string(*f.value);
        if (f.type) w.key("type").string(*f.type);
        if (f.src) w.key("src").string(*f.src);
        w.end_object();
    }
    w.end_array();
}

void write_url(json::Writer& w, const PostmanExportUrl& u) {
    w.begin_object();
    w.key("raw").string(u.raw);
    if (u.protocol) w.key("protocol").string(*u.protocol);
    if (u.auth) w.key("auth").begin_object().key("user").string(u.auth->first).key("password").string(u.auth->second).end_object();
    if (!u.host.empty()) {
        w.key("host").begin_array();
        for (const auto& h : u.host) w.string(h);
        w.end_array();
    }
    if (u.port) w.key("port").string(*u.port);
    // The path is optional instead of merely empty: a URL without a slash after the host has none,
    // while one ending in that slash has a single empty segment.
    if (u.path) {
        w.key("path").begin_array();
        for (const auto& p : *u.path) w.string(p);
        w.end_array();
    }
    if (!u.query.empty()) {
        w.key("query");
        write_fields(w, u.query);
    }
    if (u.hash) w.key("hash").string(*u.hash);
    w.end_object();
}

// Expects the item's object to be open already and leaves it open, since "request" and
// "protocolProfileBehavior" are both members of that item.
void write_request(json::Writer& w, const PostmanExportRequest& r) {
    w.key("request").begin_object();
    w.key("method").string(r.method);
    w.key("header").begin_array();
    for (const auto& [k, v] : r.header) w.begin_object().key("key").string(k).key("value").string(v).end_object();
    w.end_array();
    if (r.body) {
        const auto& b = *r.body;
        w.key("body").begin_object().key("mode").string(b.mode);
        if (b.mode == "raw") {
            w.key("raw").string(b.raw);
            if (b.language)
                w.key("options").begin_object().key("raw").begin_object().key("language").string(*b.language).end_object().end_object();
        } else {
            // The mode doubles as the name of the member holding the list, so any mode other than
            // "raw" must be spelled exactly as the format names that member.
            w.key(b.mode);
            write_fields(w, b.fields);
        }
        w.end_object();
    }
    w.key("url");
    write_url(w, r.url);
    w.end_object();
    if (r.keep_body) w.key("protocolProfileBehavior").begin_object().key("disableBodyPruning").boolean(true).end_object();
}

// An item without a request is a folder, whose children are written by recursion.
void write_items(json::Writer& w, const std::vector<PostmanExportItem>& items) {
    w.begin_array();
    for (const auto& it : items) {
        w.begin_object();
        w.key("name").string(it.name);
        if (it.request) {
            write_request(w, *it.request);
        } else {
            // A folder always lists its items, an empty one too: without
            // "item" the readers take it for a request.
            w.key("item");
            write_items(w, it.item);
        }
        w.end_object();
    }
    w.end_array();
}

}  // namespace

// Passes query_piece as the escaping function for the appended rows; the existing URL text is
// copied as it stands.
std::string url_with_stored_params(std::string_view url, const models::NamedValues& params) {
    std::string out(url);
    models::append_query_rows(out, params, query_piece);
    return out;
}

// Cuts the text by hand, without decoding or validating it, so placeholders survive.
// "{{base}}/a/b?x=1#t" has no protocol and gives the host "{{base}}", the path a, b, the query x=1
// and the hash "t".
PostmanExportUrl postman_url_parts(std::string_view url) {
    PostmanExportUrl out;
    out.raw = std::string(url);
    std::string_view rest = url;
    // The fragment goes first because a "?" inside it starts no query, and the query goes next
    // because it may contain "/", ":" or "@".
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        out.hash = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        for (const auto& piece : split(rest.substr(question + 1), '&')) {
            // Skips the gaps left by "a=1&&b=2" or a trailing "&".
            if (piece.empty()) continue;
            // Only the first "=" separates, so "t=a=b" has the value "a=b".
            const std::size_t eq = piece.find('=');
            if (eq == std::string::npos) out.query.push_back({piece, std::nullopt, std::nullopt, std::nullopt});
            else out.query.push_back({piece.substr(0, eq), piece.substr(eq + 1), std::nullopt, std::nullopt});
        }
        rest = rest.substr(0, question);
    }
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos && rest.find('/') > scheme) {
        out.protocol = std::string(rest.substr(0, scheme));
        rest.remove_prefix(scheme + 3);
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) out.path = split(rest.substr(slash + 1), '/');
    // User info has to go before the port search, or the colon in "u:p@h" would be taken for a
    // port separator. The last "@" ends it, so a password may contain one: "u:p@q@h" gives the
    // password "p@q".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        out.auth = {std::string(info.substr(0, colon)),
                    colon == std::string_view::npos ? std::string() : std::string(info.substr(colon + 1))};
        authority.remove_prefix(at + 1);
    }
    // The port follows the last ':' outside an IPv6 literal's brackets.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    // "[::1]:81" gives port "81", while in "[::1]" the last colon lies before the bracket and
    // there is no port. The port stays text, so "{{port}}" is kept.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        out.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    }
    // Splitting an empty authority would give one empty label; the host is left empty instead, and
    // write_url omits it.
    if (!authority.empty()) out.host = split(authority, '.');
    return out;
}

PostmanExportItem build_postman_request(const models::CollectionRequest& request) {
    PostmanExportRequest r;
    r.method = request.method;
    r.header = request.headers;
    if (request.body) {
        r.body = build_body(request, *request.body);
        // Set only alongside a body, since without one there is nothing for the runners to drop.
        r.keep_body = body_is_pruned(request.method);
        // Sending a binary body says so; the runners would call raw text plain.
        if (request.body_type == models::BodyType::Binary && !models::find_content_type_pair(r.header))
            r.header.emplace_back("Content-Type", std::string(models::body_type_media_type(request.body_type)));
    }
    // The parameters are added before splitting, so they appear both in the raw URL and in the
    // query list.
    r.url = postman_url_parts(url_with_stored_params(request.url, request.params));
    return PostmanExportItem{request.name, {}, std::move(r)};
}

AppResult<std::string> export_postman_collection(const import_::CollectionFile& file) {
    std::vector<PostmanExportItem> items;
    for (const auto& folder : file.folders) {
        PostmanExportItem f{folder.name, {}, std::nullopt};
        // A request without a folder has an empty optional, which equals no folder id, so it is
        // left for the loop after this one. Requests keep their file order within each folder.
        for (const auto& q : file.requests)
            if (q.folder_id == folder.id) f.item.push_back(build_postman_request(q));
        items.push_back(std::move(f));
    }
    // Requests outside any folder follow after all the folders.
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

/*
 * Converts a Postman collection into the client's collection file plus a list of warnings.
 * import_postman_collection takes over the variables, name and description, then
 * convert_postman_items walks the item tree depth first and appends folders and requests to one
 * shared CollectionFile. Authentication and scripts are handed down on the way: an item's own
 * authentication replaces the inherited one, while scripts add up from the outside in. Parts that
 * cannot be carried over give a warning, but a blank URL ends the import with an error. Credential
 * values are removed from the warnings as the last step, once the converted requests and variables
 * are complete.
 */
#include "import/postman.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/url.hpp"
#include "models/auth.hpp"
#include "models/lookups.hpp"
#include "models/request.hpp"
#include "common/redact.hpp"
#include "protocols/scripts_records.hpp"

namespace corvane_client::import_ {

namespace {

// The UTF-8 forms of U+2028 and U+2029, which JavaScript treats as line ends. Both are three bytes
// long, hence the steps of 3 where they are matched.
constexpr std::string_view kLs = "\xE2\x80\xA8";
constexpr std::string_view kPs = "\xE2\x80\xA9";

// String text, "" for null, compact JSON otherwise.
std::string value_text(const nlohmann::json& v) {
    // A string is taken directly because its JSON form would carry quotes and escapes.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return json::to_text(v);
}

// Lines split at "\n" (a "\r" before it belongs to the break); a final
// line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The results are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", an
    // empty text gives no line, and "\n\n" gives two empty ones. A "\r" that no "\n" follows stays
    // in its line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, stop - start);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

// Makes a name fit on one line, for warnings and for the heading comment of an imported script,
// where a line break would end the "//" comment and turn the rest of the name into code. Each
// break character becomes its own blank, so "\r\n" gives two.
std::string replace_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n' || text[i] == '\r') { out += ' '; ++i; continue; }
        std::string_view rest = text.substr(i);
        if (rest.starts_with(kLs) || rest.starts_with(kPs)) { out += ' '; i += 3; continue; }
        out += text[i++];
    }
    return out;
}

// Appends the events' scripts to `pair`, each line commented out, below whatever is already there.
// Callers run it for the collection, then each folder, item and request on the way down, so the
// outer scripts stand first. Disabled events, blank scripts and events other than "prerequest" and
// "test" are passed over without a warning.
void postman_events_to_scripts(ScriptPair& pair, const std::vector<PostmanEvent>& events,
                               std::string_view display_name, Warnings& warnings) {
    for (const auto& event : events) {
        if (event.disabled || !event.script) continue;
        const auto& exec = event.script->exec;
        std::string code;
        // The script is one text or a list of lines, joined here with "\n"; a null line becomes an
        // empty one. Another kind of value leaves `code` empty, and the blank test below drops it.
        if (exec.is_string()) code = exec.get<std::string>();
        else if (exec.is_array()) {
            for (std::size_t i = 0; i < exec.size(); ++i) {
                if (i) code += '\n';
                code += value_text(exec[i]);
            }
        }
        if (text::is_blank(code)) continue;
        std::string* target = nullptr;
        std::string_view label;
        if (event.listen == "prerequest") { target = &pair.pre_request; label = "Pre-request"; }
        else if (event.listen == "test") { target = &pair.post_response; label = "Post-response/tests"; }
        else continue;
        warnings.push_back(fmt::format("{}: {} Postman script needs adaptation", display_name, label));
        *target += fmt::format("// Postman {} script from {}. Review and uncomment to enable.\n", label,
                               replace_line_breaks(display_name));
        for (std::string_view line : split_lines(code)) {
            // Every JavaScript line terminator starts a new commented line.
            std::size_t start = 0;
            // `i` runs up to and including line.size(), so the piece after the last terminator is
            // written too: "a\rb" gives "// a" and "// b", and an empty line gives a bare "// ".
            // Without this split, the text after a "\r" or U+2028 would stand outside the comment
            // and run.
            for (std::size_t i = 0; i <= line.size();) {
                std::size_t width = 0;
                if (i == line.size()) width = 0;
                else if (line[i] == '\r') width = 1;
                else if (line.substr(i).starts_with(kLs) || line.substr(i).starts_with(kPs)) width = 3;
                else { ++i; continue; }
                *target += "// ";
                *target += line.substr(start, i - start);
                *target += '\n';
                // The end of the line has width 0, so the loop must leave here; adding the width
                // would not move it on.
                if (i == line.size()) break;
                i += width;
                start = i;
            }
        }
    }
}

// Flattens the parameters of the chosen type into name and value pairs, builds the matching Auth
// variant and returns it as JSON text beside its type. A null `auth` and "noauth" both give the
// default result silently; an unknown type gives the same result with a warning. A missing
// parameter becomes an empty text, not an error.
AppResult<AuthResult> convert_postman_auth(const PostmanAuth* auth, std::string_view display_name,
                                           Warnings& warnings) {
    using models::AuthType;
    if (!auth) return AuthResult{};
    std::map<std::string, std::string> entries;
    // `details` may hold parameters for several types; just those filed under the active type are
    // read.
    if (auto it = auth->details.find(auth->type); it != auth->details.end()) {
        const auto& d = it->second;
        // Parameters come as a list of key and value records or as a plain object. Elements that
        // do not read as a field are skipped, and when a key repeats in the list, the last one
        // wins.
        if (d.is_array()) {
            for (const auto& element : d) {
                auto value = json::from_generic(element);
                auto field = read_postman_field_value(value);
                if (!field) continue;
                if (auto p = postman_kv_to_pair(*field)) entries.insert_or_assign(p->first, p->second);
            }
        } else if (d.is_object()) {
            for (const auto& [k, v] : d.items()) entries.insert_or_assign(k, value_text(v));
        }
    }
    auto entry = [&](const char* name) {
        auto it = entries.find(name);
        return it == entries.end() ? std::string() : it->second;
    };
    models::Auth produced;
    AuthType type = AuthType::None;
    const std::string& t = auth->type;
    if (t == "noauth") return AuthResult{};
    if (t == "basic") { produced = models::Auth::Basic{entry("username"), entry("password")}; type = AuthType::Basic; }
    else if (t == "digest") { produced = models::Auth::Digest{entry("username"), entry("password")}; type = AuthType::Digest; }
    else if (t == "bearer") { produced = models::Auth::BearerToken{entry("token")}; type = AuthType::Bearer; }
    else if (t == "apikey") {
        // A key location other than "query", or none, means the header.
        produced = models::Auth::ApiKey{entry("key"), entry("value"),
                                        entry("in") == "query" ? models::ApiKeyLocation::Query : models::ApiKeyLocation::Header};
        type = AuthType::ApiKey;
    } else if (t == "oauth2") {
        warnings.push_back(fmt::format("{}: review imported OAuth2 settings and authenticate again if needed", display_name));
        models::OAuth2Config c;
        std::string grant = entry("grant_type");
        // A grant type that is neither of the two named here, or is missing, falls back to the
        // authorization code grant; the warning above asks the user to look at the result.
        c.grant_type = grant == "implicit"             ? models::OAuth2GrantType::Implicit
                       : grant == "client_credentials" ? models::OAuth2GrantType::ClientCredentials
                                                       : models::OAuth2GrantType::AuthorizationCode;
        c.auth_url = entry("authUrl");
        c.token_url = entry("accessTokenUrl");
        c.client_id = entry("clientId");
        c.client_secret = entry("clientSecret");
        c.scopes = entry("scope");
        c.redirect_uri = entry("redirect_uri");
        // Set for each imported configuration, whatever the collection says about it.
        c.pkce_enabled = true;
        c.access_token = entry("accessToken");
        produced = models::Auth::OAuth2{models::Box<models::OAuth2Config>(std::move(c))};
        type = AuthType::Oauth2;
    } else {
        warnings.push_back(fmt::format("{}: authentication type needs manual adaptation", display_name));
        return AuthResult{};
    }
    return AuthResult{type, json::to_text(produced)};
}

// Host and path come as one text or as a list of segments. ["a","b","c"] with '.' gives "a.b.c", a
// text is returned unchanged, and a null segment becomes an empty one, so ["a",null] with '/'
// gives "a/".
std::string join_postman_url_segments(const std::optional<nlohmann::json>& value, char separator) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    if (!value->is_array()) return json::to_text(*value);
    std::string out;
    for (std::size_t i = 0; i < value->size(); ++i) {
        if (i) out += separator;
        out += value_text((*value)[i]);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> header_text_pairs(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string_view line : split_lines(text)) {
        // The split is at the first colon, so "X-A: b:c" gives "X-A" and "b:c". Lines without a
        // colon are dropped; repeated names and their order are kept.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        out.emplace_back(std::string(text::trim(line.substr(0, colon))), std::string(text::trim(line.substr(colon + 1))));
    }
    return out;
}

namespace {

// Each path segment ":name" (before the query and the fragment) whose
// name a variable of the URL lists takes that variable's value, as
// Postman sends it; a listed variable without a value leaves its segment
// as written and gives a warning. Segments of unlisted names stay.
void apply_path_variables(const std::vector<PostmanField>& variables, std::string& text, std::string_view display,
                          Warnings& warnings) {
    std::vector<std::pair<std::string, std::string>> values = next_postman_field_pair(variables);
    if (values.empty()) return;
    // npos is the largest size value, so the minimum is the position of whichever mark comes
    // first, and npos if both are absent.
    const std::size_t path_end = std::min(text.find('?'), text.find('#'));
    std::string out;
    std::vector<std::string> warned;
    std::size_t start = 0;
    const std::size_t stop = path_end == std::string::npos ? text.size() : path_end;
    // Copies the text before `stop` segment by segment. With id = 7, "h/:id/x?a=1" has its stop at
    // 7; the segments "h", ":id" and "x" become "h/7/x", and the untouched rest "?a=1" is added
    // after the loop. A slash beyond `stop` belongs to the query or fragment and is no separator.
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string::npos || slash > stop ? stop : slash;
        std::string_view segment = std::string_view(text).substr(start, end - start);
        // The segment has to match as a whole: ":id.json" looks for a variable named "id.json". A
        // lone ":" has no name and is left alone.
        const auto value = segment.size() > 1 && segment.front() == ':'
                               ? std::find_if(values.begin(), values.end(),
                                              [&](const auto& v) { return v.first == segment.substr(1); })
                               : values.end();
        if (value == values.end()) {
            out += segment;
        } else if (value->second.empty()) {
            out += segment;
            // A name that occurs in several segments is warned about once.
            if (std::find(warned.begin(), warned.end(), value->first) == warned.end()) {
                warned.push_back(value->first);
                warnings.push_back(fmt::format("{}: path variable {} has no value", display,
                                               replace_line_breaks(value->first)));
            }
        } else {
            // The value goes to `out` while the scan continues in `text`, so a value that itself
            // looks like ":name" is not replaced again.
            out += value->second;
        }
        if (end == stop) break;
        out += '/';
        start = end + 1;
    }
    text = out + text.substr(stop);
}

// The query part of a URL text: from the first '?' before any '#' up to
// that '#' or the end. (npos, npos) when there is none.
std::pair<std::size_t, std::size_t> query_span(std::string_view text) {
    // A '?' after the '#' is part of the fragment: "a?b#c" gives (1, 3), while "a#b?c" has no
    // query.
    const std::size_t hash = text.find('#');
    const std::size_t question = text.find('?');
    if (question == std::string_view::npos || (hash != std::string_view::npos && question > hash))
        return {std::string_view::npos, std::string_view::npos};
    return {question, hash == std::string_view::npos ? text.size() : hash};
}

// A query list entry's name or value as it stands in the URL: only what
// would split the query differently is escaped.
std::string postman_query_text(std::string_view text, bool is_name) {
    // '=' is escaped just in a name, because the first '=' of a pair ends the name and later ones
    // belong to the value. '%' is left alone, so escapes that are already there are not escaped
    // twice. The name "a=b" gives "a%3Db".
    std::string out;
    for (char ch : text) {
        if (ch == '&') out += "%26";
        else if (ch == '#') out += "%23";
        else if (ch == '=' && is_name) out += "%3D";
        else out += ch;
    }
    return out;
}

// The URL text and the parameters of a request.
void convert_url(const PostmanUrl& url, models::CollectionRequest& q, std::string_view display,
                 Warnings& warnings) {
    // A URL given as plain text is taken as it stands, query included, and adds no parameter rows.
    if (const auto* s = std::get_if<std::string>(&url)) { q.url = *s; return; }
    const auto& parts = std::get<UrlParts>(url);
    std::string text;
    // The raw text wins over the separate parts. Without it, host ["a","b"], port "81" and path
    // ["x","y"] give "a.b:81/x/y".
    if (parts.raw) text = *parts.raw;
    else {
        if (parts.protocol) text += *parts.protocol + "://";
        text += join_postman_url_segments(parts.host, '.');
        if (parts.port) text += ":" + *parts.port;
        std::string path = join_postman_url_segments(parts.path, '/');
        if (!path.empty()) {
            // A path that starts with '/' already carries its separator.
            if (path.front() != '/') text += '/';
            text += path;
        }
        // The fragment is added before the query is known; the query is later inserted in front of
        // the '#'.
        if (parts.hash) text += "#" + *parts.hash;
    }
    // Runs before the query is placed, since replacing a segment shifts the positions that
    // query_span measures below. It also keeps the query list out of the variable replacement.
    apply_path_variables(parts.variable, text, display, warnings);
    // With no list, or an empty one, the query written in the text stays as it is and no rows are
    // made.
    if (parts.query && !parts.query->empty()) {
        // The list's values are in their URL form and go out as they stand
        // ("hls%2Caes" stays "hls%2Caes"), so the list is written into the
        // URL's query as it is, in place of the written one. The rows are
        // the same pairs decoded, as the request editor lists a URL's
        // query: sending finds them in the URL and does not add them again.
        std::string query;
        for (const auto& field : *parts.query) {
            auto pair = postman_kv_to_pair(field);
            if (!pair) continue;
            std::string piece = postman_query_text(pair->first, true);
            // A null value means a name without '=', which differs from an empty value: name "a"
            // gives "a" for null and "a=" for "".
            if (!field.value.is_null()) piece += "=" + postman_query_text(pair->second, false);
            if (piece.empty()) continue;
            // `query` is empty until the first piece is in, which makes the first mark '?' and
            // later ones '&': a = 1 and b = null give "?a=1&b".
            query += query.empty() ? "?" : "&";
            query += piece;
            for (auto& decoded : url::form_urlencoded_parse(piece)) q.params.push_back(std::move(decoded));
        }
        // Measured on the finished path, and the span includes the '?'. If no entry gave a piece,
        // `query` is empty and the written query is removed together with its mark. Without a
        // written query, the new one goes before the '#', or at the end when there is none.
        const auto [question, stop] = query_span(text);
        if (question != std::string::npos) text.replace(question, stop - question, query);
        else text.insert(std::min(text.find('#'), text.size()), query);
    }
    q.url = std::move(text);
}

// Keeps the last part of a path written with either kind of slash: "/tmp/a.txt" gives "a.txt". A
// value that is no text, or a path that ends in a slash, gives no name.
std::optional<std::string> file_name_of(const nlohmann::json& element) {
    if (!element.is_string()) return std::nullopt;
    std::string s = element.get<std::string>();
    std::size_t cut = s.find_last_of("/\\");
    std::string name = cut == std::string::npos ? s : s.substr(cut + 1);
    if (name.empty()) return std::nullopt;
    return name;
}

void convert_body(const std::optional<PostmanBody>& body, std::string_view display, models::CollectionRequest& q,
                  Warnings& warnings) {
    using models::BodyType;
    // A missing or disabled body, or one without a mode, leaves the request's body and body type
    // at their defaults.
    if (!body || body->disabled || !body->mode) return;
    const std::string& mode = *body->mode;
    if (mode == "raw") {
        // An empty raw text is no body: nothing to send, and no content type.
        if (body->raw && !body->raw->empty()) q.body = body->raw;
        q.body_type = BodyType::Text;
        if (body->options && body->options->is_object()) {
            auto ptr = nlohmann::json::json_pointer("/raw/language");
            // The path is tested before it is used, because operator[] on a const JSON value must
            // not be asked for a missing key. Languages not listed below keep the Text type.
            if (body->options->contains(ptr) && (*body->options)[ptr].is_string()) {
                std::string lang = (*body->options)[ptr].get<std::string>();
                if (lang == "json") q.body_type = BodyType::Json;
                else if (lang == "xml") q.body_type = BodyType::Xml;
                else if (lang == "html") q.body_type = BodyType::Html;
            }
        }
    } else if (mode == "urlencoded") {
        q.body_type = BodyType::FormUrlencoded;
        q.body = url::form_urlencoded_serialize(next_postman_field_pair(body->urlencoded));
    } else if (mode == "formdata") {
        q.body_type = BodyType::Multipart;
        // Works on the headers already stored in `q`, so the caller must fill them before it
        // converts the body.
        std::erase_if(q.headers, [](const auto& h) { return !models::is_not_content_length_header(h.first); });
        std::vector<models::MultipartField> fields;
        for (const auto& f : body->formdata) {
            auto pair = postman_kv_to_pair(f);
            if (!pair) continue;
            std::string shown = replace_line_breaks(pair->first);
            if (f.content_type)
                warnings.push_back(fmt::format("{}: multipart content type for {} needs review", display, shown));
            // For files just the name is carried over and the path stays empty, so the user is
            // asked to pick the file again.
            if (f.type == "file") {
                warnings.push_back(fmt::format("{}: reselect the file for multipart field {}", display, shown));
                std::vector<nlohmann::json> sources;
                // A list of sources becomes one field per file under the same name:
                // ["/a/x","/a/y"] gives the files "x" and "y". A single source, null or an empty
                // list still gives one field, so the row does not vanish from the form.
                if (f.src.is_array() && !f.src.empty()) sources.assign(f.src.begin(), f.src.end());
                else sources.push_back(f.src);
                for (const auto& src : sources)
                    fields.push_back({pair->first, models::MultipartValue::File{"", file_name_of(src)}});
            } else {
                fields.push_back({pair->first, models::MultipartValue::Text{pair->second}});
            }
        }
        q.body = models::multipart_fields_to_json(fields);
    } else {
        // The request itself is still imported, without a body.
        warnings.push_back(fmt::format("{}: body mode needs manual adaptation", display));
    }
}

// The credential values a converted request carries.
void collect_auth_secrets(const std::optional<std::string>& auth_data, std::vector<std::string>& secrets) {
    // Reads the credentials back from the JSON text that convert_postman_auth wrote. User names
    // and key names are not collected, and the values may be empty; the caller removes those.
    if (!auth_data) return;
    auto auth = models::parse_auth_json(*auth_data);
    if (!auth) return;
    if (const auto* a = auth->get<models::Auth::BearerToken>()) secrets.push_back(a->token);
    else if (const auto* a = auth->get<models::Auth::Basic>()) secrets.push_back(a->pass);
    else if (const auto* a = auth->get<models::Auth::Digest>()) secrets.push_back(a->pass);
    else if (const auto* a = auth->get<models::Auth::ApiKey>()) secrets.push_back(a->value);
    else if (const auto* a = auth->get<models::Auth::OAuth2>()) {
        secrets.push_back(a->config->client_secret);
        secrets.push_back(a->config->access_token);
    }
}

// Own authentication counts unless it is absent or of type "inherit". An own "noauth" is returned
// like the others and so stops the inheritance. The result points into the model, which must
// outlive it, and is null when no level sets one.
const PostmanAuth* applying(const std::optional<PostmanAuth>& own, const PostmanAuth* inherited) {
    if (!own || own->type == "inherit") return inherited;
    return &*own;
}

}  // namespace

// Converts one level of the tree and calls itself for folders. `parent` is the id of the enclosing
// folder, or nullopt at the top; `auth` and `scripts` are what the outer levels hand down. Results
// are appended to `out`, and the first error ends the walk at each level above.
AppResult<void> convert_postman_items(const std::vector<PostmanItem>& items, std::optional<std::int32_t> parent,
                                      const PostmanAuth* auth, const ScriptPair& scripts, CollectionFile& out,
                                      Warnings& warnings) {
    for (std::size_t position = 0; position < items.size(); ++position) {
        const auto& item = items[position];
        // The position in the Postman list, counted over folders and requests together. Skipped
        // items leave a gap, which does not disturb the order.
        const auto sort_order = static_cast<std::int32_t>(position);
        std::string display = replace_line_breaks(item.name);
        // A copy for each item: scripts added here reach the item's children but not its siblings.
        ScriptPair own_scripts = scripts;
        postman_events_to_scripts(own_scripts, item.event, display, warnings);
        const PostmanAuth* item_auth = applying(item.auth, auth);
        if (item.item) {
            models::CollectionFolder folder;
            // Ids are one more than the number of folders so far. The folder must be appended
            // before the recursion, or its first subfolder would get the same id. A folder 1 with
            // one subfolder 2 is followed by a sibling 3.
            folder.id = static_cast<std::int32_t>(out.folders.size()) + 1;
            folder.parent_folder_id = parent;
            folder.name = item.name;
            folder.sort_order = sort_order;
            out.folders.push_back(folder);
            if (auto r = convert_postman_items(*item.item, folder.id, item_auth, own_scripts, out, warnings); !r)
                return r;
            continue;
        }
        if (!item.request) {
            warnings.push_back(fmt::format("{}: no HTTP request found", display));
            continue;
        }
        // The details are read where they are: a body may be hundreds of
        // megabytes.
        RequestDetails from_url;
        const RequestDetails* found = std::get_if<RequestDetails>(&*item.request);
        if (!found) from_url.url = std::get<std::string>(*item.request);
        const RequestDetails& details = found ? *found : from_url;

        models::CollectionRequest q;
        q.folder_id = parent;
        q.name = item.name;
        q.method = details.method;
        q.sort_order = sort_order;
        // Scripts of the request itself come after those of the item and its folders.
        postman_events_to_scripts(own_scripts, details.event, display, warnings);
        convert_url(details.url, q, display, warnings);
        // Ends the whole import, unlike an item without a request, which is skipped with a
        // warning.
        if (text::is_blank(q.url)) return err(AppError::validation("A Postman request has an empty URL"));
        if (const auto* list = std::get_if<std::vector<PostmanField>>(&details.header)) q.headers = next_postman_field_pair(*list);
        else q.headers = header_text_pairs(std::get<std::string>(details.header));
        convert_body(details.body, display, q, warnings);
        // The nearest setting wins: the request's own, then the item's, then what the folders and
        // the collection hand down.
        auto converted = convert_postman_auth(applying(details.auth, item_auth), display, warnings);
        if (!converted) return err(std::move(converted).error());
        q.auth_type = converted->type;
        q.auth_data = std::move(converted->data);
        // With no script at any level, `q.scripts` stays unset instead of holding an empty record.
        if (!own_scripts.pre_request.empty() || !own_scripts.post_response.empty()) {
            protocols::RequestScripts rs;
            rs.js_pre_request = own_scripts.pre_request;
            rs.js_post_response = own_scripts.post_response;
            auto text = protocols::request_scripts_to_json(rs);
            if (!text) return err(std::move(text).error());
            q.scripts = std::move(*text);
        }
        out.requests.push_back(std::move(q));
    }
    return {};
}

AppResult<PostmanImport> import_postman_collection(const json::Value& document) {
    auto collection = read_postman_collection(document);
    if (!collection) return err(std::move(collection).error());
    return import_postman_collection(*collection);
}

// Builds the result from a model that is already read; the model is not changed, and the pointers
// taken into it are used just during this call. The overload for a JSON document ends here as
// well.
AppResult<PostmanImport> import_postman_collection(const PostmanCollection& model) {
    const auto* collection = &model;
    PostmanImport result;
    ScriptPair scripts;
    postman_events_to_scripts(scripts, collection->event, "Collection", result.warnings);
    auto& c = result.file.collection;
    for (const auto& field : collection->variable) {
        auto pair = postman_kv_to_pair(field);
        if (!pair) continue;
        // The name is noted before the pair is moved into the variables on the next line. A
        // variable counts as secret by its declared type or by its name alone.
        if (field.type == "secret" || redact::is_sensitive_param_name(pair->first)) c.secret_keys.push_back(pair->first);
        c.variables.push_back(std::move(*pair));
    }
    c.name = collection->info.name;
    if (const auto& d = collection->info.description) {
        if (d->is_string()) c.description = d->get<std::string>();
        else if (d->is_object()) c.description = d->contains("content") ? value_text((*d)["content"]) : std::string();
        else c.description = json::to_text(*d);
    }
    const PostmanAuth* auth = collection->auth ? &*collection->auth : nullptr;
    if (auto r = convert_postman_items(collection->item, std::nullopt, auth, scripts, result.file, result.warnings); !r)
        return err(std::move(r).error());
    // Folders alone are not enough: a collection in which no item gave a request is an error, and
    // its warnings are not returned.
    if (result.file.requests.empty())
        return err(AppError::validation("The Postman collection contains no HTTP requests"));
    // Warnings name items and fields; keep credential values out of them.
    std::vector<std::string> secrets;
    // Matches by name, so if a name occurs twice and one of them is marked secret, both values are
    // collected.
    for (const auto& [name, value] : c.variables)
        if (std::find(c.secret_keys.begin(), c.secret_keys.end(), name) != c.secret_keys.end()) secrets.push_back(value);
    for (const auto& q : result.file.requests) collect_auth_secrets(q.auth_data, secrets);
    // An empty text occurs in every string, so it cannot serve as a value to search for.
    std::erase_if(secrets, [](const std::string& v) { return v.empty(); });
    // Must stay after the whole conversion, since a warning raised early may contain a value that
    // a later request reveals as a credential. Just the warnings are changed; the collection file
    // keeps its values.
    for (auto& w : result.warnings) w = redact::scrub_secret_values(w, secrets);
    return result;
}

}  // namespace corvane_client::import_

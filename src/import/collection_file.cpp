/*
 * Turns the text of a collection file into a CollectionFile, checks it, and writes it back as
 * JSON. Text is parsed first, the format is recognised from the top-level members, and an own
 * document is then decoded through the codec at the end and checked for its version. Two later
 * steps work on the decoded file: one derives an order for creating its folders, the other edits
 * its requests in place and collects warnings. The functions share no state and hand failures back
 * as values, so each step needs the previous result to have been checked.
 */
#include "import/collection_file.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "common/text.hpp"
#include "import/postman.hpp"
#include "models/request.hpp"
#include "models/request_config.hpp"
#include "protocols/scripts_records.hpp"

namespace corvane_client::import_ {

using models::Collection;
using models::CollectionFolder;
using models::CollectionRequest;

AppResult<json::Document> parse_collection_document(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // substr clamps to the text's length, so a text shorter than the three mark bytes simply
    // compares unequal.
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    auto doc = json::parse_document(text);
    if (!doc) return err(AppError::parse(fmt::format("Invalid collection JSON: {}", doc.error().to_string())));
    // An own file is read in the order of its text, repeated members
    // included, which its record readers refuse; elsewhere the last of a
    // repeated member wins.
    const auto format = recognize_collection_format(*doc);
    // A document of no known format is sorted too; its format error is not reported here but when
    // a caller runs the recognition again.
    if (!format || *format != CollectionFormat::Own) doc->sort_members_last_wins();
    // The document sits inside a JResult while the function returns an AppResult, so it is moved
    // out explicitly to avoid a copy.
    return std::move(*doc);
}

json::JResult<Collection> read_collection_value(const json::Value& v) { return json::read<Collection>(v); }

json::JResult<std::vector<CollectionFolder>> read_collection_folder_value(const json::Value& v) {
    return json::read<std::vector<CollectionFolder>>(v);
}

json::JResult<std::vector<CollectionRequest>> read_collection_request_value(const json::Value& v) {
    return json::read<std::vector<CollectionRequest>>(v);
}

AppResult<CollectionFormat> recognize_collection_format(const json::Value& document) {
    if (document.is_object()) {
        // Only the presence of the members counts, not their types. An object with all four names
        // is taken as Postman because this test comes first.
        if (document.find("info") && document.find("item")) return CollectionFormat::Postman;
        if (document.find("collection") && document.find("requests")) return CollectionFormat::Own;
    }
    return err(AppError::validation(
        "Unsupported collection format. Choose a Corvane export or a Postman v2 collection."));
}

AppResult<CollectionFile> read_collection_file(const json::Value& document) {
    auto file = json::read<CollectionFile>(document);
    if (!file) return err(AppError::parse(fmt::format("Invalid Corvane collection: {}", file.error().to_string())));
    // The version is looked at after the whole record was decoded, so a file of another version
    // whose members do not fit reports a parse error instead of this one.
    if (file->format_version != 1)
        return err(AppError::validation(fmt::format("Unsupported Corvane collection version {}", file->format_version)));
    return std::move(*file);
}

std::optional<AppError> check_collection_name(std::string_view name) {
    // The result is an error or nothing: nullopt means that the name is acceptable.
    if (text::is_blank(name)) return AppError::validation("Collection name is empty");
    return std::nullopt;
}

// Walks the tree breadth-first from the roots. With folders [id 3 under 1, id 1 root, id 2 under
// 1], the queue starts with index 1, children[1] holds 0 and 2, and the order becomes 1, 0, 2.
AppResult<std::vector<std::size_t>> folder_creation_order(const CollectionFile& file) {
    std::unordered_map<std::int32_t, std::size_t> by_id;
    // emplace leaves an existing key alone and reports false, which exposes a repeated ID. Unique
    // IDs also guarantee that no child list is queued twice below.
    for (std::size_t i = 0; i < file.folders.size(); ++i)
        if (!by_id.emplace(file.folders[i].id, i).second)
            return err(AppError::validation("Duplicate collection folder ID"));
    std::unordered_map<std::int32_t, std::vector<std::size_t>> children;
    std::vector<std::size_t> order;
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < file.folders.size(); ++i) {
        const auto& parent = file.folders[i].parent_folder_id;
        // Children are filed under the parent's ID without asking whether that parent exists; the
        // size check after the walk finds out.
        if (parent) children[*parent].push_back(i);
        else queue.push_back(i);
    }
    while (!queue.empty()) {
        std::size_t i = queue.front();
        queue.pop_front();
        order.push_back(i);
        if (auto it = children.find(file.folders[i].id); it != children.end())
            for (std::size_t c : it->second) queue.push_back(c);
    }
    // A folder below a missing parent or inside a cycle is never reached from a root. Two folders
    // that name each other as parent leave the queue empty, so 0 indexes stand against 2 folders.
    if (order.size() != file.folders.size())
        return err(AppError::validation("The collection has missing or cyclic folder references"));
    for (const auto& q : file.requests)
        if (q.folder_id && !by_id.contains(*q.folder_id))
            return err(AppError::validation("A request refers to a missing folder"));
    return order;
}

namespace {

// True when the scripts hold nothing that could run: no steps, and each
// JavaScript text blank or an empty step list ("[]").
bool scripts_hold_nothing(const protocols::RequestScripts& scripts) {
    // A text that cannot be parsed as a step list counts as something that could run, so plain
    // JavaScript leads to a warning.
    auto empty_text = [](std::string_view text) {
        if (text::is_blank(text)) return true;
        auto steps = protocols::parse_script_actions_json(text);
        return steps.ok() && steps->empty();
    };
    return scripts.pre_request.empty() && scripts.post_response.empty() && empty_text(scripts.js_pre_request) &&
           empty_text(scripts.js_post_response);
}

}  // namespace

// Requests are edited one after another, so after an error the earlier ones are already changed
// and the file should not be used further.
AppResult<std::vector<std::string>> guard_foreign_collection_file(CollectionFile& file) {
    std::vector<std::string> warnings;
    for (auto& q : file.requests) {
        // Names come from the file; replacing their line breaks keeps each warning on one line.
        std::string shown = replace_line_breaks(q.name);
        if (q.body_type == models::BodyType::Multipart && q.body) {
            auto fields = models::parse_multipart_fields_json(*q.body);
            if (!fields) return err(AppError::validation("Invalid collection multipart body"));
            bool cleared = false;
            for (auto& f : *fields) {
                auto* file_value = std::get_if<models::MultipartValue::File>(&f.value.value);
                if (!file_value || file_value->path.empty()) continue;
                file_value->path.clear();
                cleared = true;
                warnings.push_back(fmt::format("{}: reselect the file for multipart field {}", shown,
                                               replace_line_breaks(f.name)));
            }
            // The body is rewritten only when a path was cleared; otherwise its text stays exactly
            // as it was in the file.
            if (cleared) q.body = models::multipart_fields_to_json(*fields);
        }
        if (q.config_json) {
            auto config = models::parse_request_config_json(*q.config_json);
            if (!config) return err(AppError::validation("Invalid saved request configuration"));
            auto& tls = config->tls;
            // One path of the three is enough to reset them all and to write the configuration out
            // again.
            if (tls.ca_cert_path || tls.client_cert_path || tls.client_key_path) {
                tls.ca_cert_path.reset();
                tls.client_cert_path.reset();
                tls.client_key_path.reset();
                q.config_json = json::to_text(*config);
                warnings.push_back(fmt::format("{}: certificate and key paths were removed; select them again", shown));
            }
            // This setting and the proxy below are kept as they are; the user is only told about
            // them.
            if (!tls.verify_ssl)
                warnings.push_back(fmt::format("{}: certificate verification is turned off; review the settings", shown));
            if (config->proxy_url || config->proxy)
                warnings.push_back(fmt::format("{}: sends through a proxy; review the settings", shown));
        }
        if (q.scripts && !text::is_blank(*q.scripts)) {
            auto scripts = protocols::parse_request_scripts(*q.scripts);
            // Scripts that hold nothing (empty texts, "[]") are not worth a
            // review; anything unreadable is.
            if (!scripts || !scripts_hold_nothing(*scripts))
                warnings.push_back(fmt::format("{}: scripts run on send and should be reviewed", shown));
        }
    }
    return warnings;
}

std::string write_collection_file(const CollectionFile& file) { return json::to_text(file, 2); }

models::BodyType imported_body_type(const models::NamedValues& headers, const std::optional<std::string>& body) {
    if (!body) return models::BodyType::None;
    // A Content-Type that does not match does not end the search: text/plain followed by
    // application/json still gives Json.
    for (const auto& [name, value] : headers)
        if (text::iequals_ascii(name, "content-type") && value.find("json") != std::string::npos)
            return models::BodyType::Json;
    return models::BodyType::Text;
}

}  // namespace corvane_client::import_

namespace corvane_client::json {

JResult<import_::CollectionFile> Codec<import_::CollectionFile>::read(const Value& v) {
    import_::CollectionFile f;
    RecordReader r(v, "struct CollectionFile", {"format_version", "collection", "folders", "requests"}, false);
    r.defaulted("format_version", f.format_version);
    r.required("collection", f.collection);
    r.defaulted("folders", f.folders);
    r.required("requests", f.requests);
    // The results of the single reads are not looked at above, so this is the one place where a
    // failure shows; f must not be used before it.
    if (auto e = r.finish()) return fail(std::move(*e));
    return f;
}

// The keys match the names given to the reader. A new member has to be added here, to the reader's
// name list and to its read calls.
void Codec<import_::CollectionFile>::write(Writer& w, const import_::CollectionFile& f) {
    w.begin_object();
    w.key("format_version").uinteger(f.format_version);
    w.key("collection");
    json::write(w, f.collection);
    w.key("folders");
    json::write(w, f.folders);
    w.key("requests");
    json::write(w, f.requests);
    w.end_object();
}

}  // namespace corvane_client::json

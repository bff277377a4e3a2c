/*
 * Turns the text of a HAR document into the Har records. read_har_document parses the text,
 * renames the alternative key spellings in the parsed tree and then reads HarRoot, whose codec
 * leads field by field to the codecs of the nested records. The rename has to run before the
 * mapping, since the codecs know just the canonical names. Each codec gives its RecordReader a
 * table of keys, and the order of that table is also the order of the values in the array form. A
 * failure comes back as an Error in the JResult, except for the parameters of post data, which are
 * read leniently.
 */
#include "import/har_model.hpp"

#include <initializer_list>
#include <utility>

namespace corvane_client::import_ {
namespace {

using json::Error;
using json::JResult;
using json::RecordReader;
using json::Value;

// Levels of arrays and objects that records may nest (the root object is
// level 1). Cookie values are the only place where a document can go deeper
// while still being mapped.
constexpr int kMaxMappedLevel = 127;
// Level of one cookie value: root, log, entries, entry, request/response,
// cookies, value.
constexpr int kCookieValueLevel = 7;

// Producers that write the second spelling of a two-key field: the reader
// treats it as the first, so a duplicate across both spellings and an absent
// field are reported under the first name.
struct KeyAlias {
    std::string_view written;
    std::string_view canonical;
};
constexpr KeyAlias kPostDataAlias{"mime_type", "mimeType"};
constexpr KeyAlias kResponseAlias{"redirectUrl", "redirectURL"};

// The members (object form) or the element at `index` (array form) that a
// record reads as field `key`; used to reach the records that carry aliases.
template <class F>
void for_each_field(const Value& record, std::string_view key, std::size_t index, F&& fn) {
    // A value that is neither an object nor an array, or an array too short for the index, simply
    // gives no call; the mapping that follows is what reports such a shape.
    if (record.is_object()) {
        // The loop goes on after a match, so a repeated key is visited each time it occurs and its
        // aliases are renamed in each copy.
        for (const auto& m : record.members())
            if (m.key == key) fn(m.value);
    } else if (record.is_array() && index < record.items().size()) {
        fn(record.items()[index]);
    }
}

// Applies the two aliases where the records that own them stand:
// log.entries[].request.postData and log.entries[].response.
void normalise_aliases(json::Document& doc) {
    const auto rename = [&doc](const Value& object, const KeyAlias& alias) {
        doc.rename_keys(object, alias.written, alias.canonical);
    };
    // The indexes in these calls are positions in the codecs' key tables: log 0 in HarRoot,
    // entries 2 in HarLog, request 2 and response 3 in HarEntry, postData 6 in HarRequest. Whoever
    // reorders or extends one of those tables must change them here too, or the array form would
    // have the wrong value renamed.
    for_each_field(doc, "log", 0, [&](const Value& log) {
        for_each_field(log, "entries", 2, [&](const Value& entries) {
            if (!entries.is_array()) return;
            for (const auto entry : entries.items()) {
                for_each_field(entry, "request", 2, [&](const Value& request) {
                    for_each_field(request, "postData", 6, [&](const Value& post) { rename(post, kPostDataAlias); });
                });
                for_each_field(entry, "response", 3, [&](const Value& response) { rename(response, kResponseAlias); });
            }
        });
    });
}

// Finds, in document order, the first array or object that stands deeper than kMaxMappedLevel.
// `level` is the level of `v` itself, and plain values do not count. The limit is tested before
// going down, so this recursion ends at level 128 however deep the value is.
std::optional<Error> depth_error(const Value& v, int level) {
    if (!v.is_array() && !v.is_object()) return std::nullopt;
    if (level > kMaxMappedLevel) return json::error_at("recursion limit exceeded", v.start_pos());
    if (v.is_array()) {
        for (const auto& item : v.items())
            if (auto e = depth_error(item, level + 1)) return e;
    } else {
        for (const auto& m : v.members())
            if (auto e = depth_error(m.value, level + 1)) return e;
    }
    return std::nullopt;
}

// A list of any JSON values (cookies), each kept as a generic value.
std::optional<Error> read_cookies(const Value& v, std::vector<nlohmann::json>& out) {
    // The depth test has to come before to_generic, so that a value nested too deeply is refused
    // instead of copied. A cookie value starts at level 7, so it may hold 120 further levels
    // inside itself (7 + 120 = 127); one more gives the error, placed at the container that
    // exceeds the limit.
    if (!v.is_array()) return json::invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
        if (auto e = depth_error(item, kCookieValueLevel)) return e;
        out.push_back(json::to_generic(item));
    }
    return std::nullopt;
}

// A number of milliseconds: integer or with fraction, not negative.
std::optional<Error> read_millis(const Value& v, double& out) {
    // `out` is written after both checks have passed, so a failed read leaves it as it was. Zero
    // is accepted; -1 is an error.
    auto r = json::read<double>(v);
    if (!r) return std::move(r).error();
    if (*r < 0.0) return json::invalid_value(v, "a non-negative number");
    out = *r;
    return std::nullopt;
}

// The "params" of post data, as far as they read; see HarPostData.
std::vector<HarParam> lenient_params(const Value& post) {
    // Starts from the raw post data value, not from the RecordReader, so nothing found here can
    // fail the document. Post data in array form has no "params" key and gives an empty list.
    std::vector<HarParam> out;
    if (!post.is_object()) return out;
    const Value list = post.find("params");
    if (!list.is_array()) return out;
    const auto text_member = [](const Value& object, std::string_view key) -> std::optional<std::string> {
        const Value v = object.find(key);
        if (!v.is_string()) return std::nullopt;
        return std::string(v.str());
    };
    for (const auto item : list.items()) {
        // One element that is no object, or has no text name, discards the whole list, including
        // the parameters already collected. A value, fileName or contentType that is no text
        // merely leaves that one member unset.
        if (!item.is_object()) return {};
        auto name = text_member(item, "name");
        if (!name) return {};
        // The braces fill HarParam by position, so this order must match the order of its fields.
        out.push_back({std::move(*name), text_member(item, "value"), text_member(item, "fileName"),
                       text_member(item, "contentType")});
    }
    return out;
}

template <class T>
JResult<T> finish(RecordReader& r, T&& out) {
    // The codecs call required, optional and custom without looking at a result; a failure comes
    // out here. Each codec therefore has to end with this call, or it would hand out a half-filled
    // record as if it were complete.
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return std::forward<T>(out);
}

// A record of two required texts (creator, header, query entry).
template <class T>
JResult<T> read_two_texts(const Value& v, const char* expected, std::string_view first, std::string T::*first_field,
                          std::string_view second, std::string T::*second_field) {
    // The pointers to members let one body fill three different record types; `first` and `second`
    // also fix the order for the array form, so ["a","b"] puts "a" into the first field.
    T out;
    RecordReader r(v, expected, {first, second});
    r.required(first, out.*first_field);
    r.required(second, out.*second_field);
    return finish(r, std::move(out));
}

}  // namespace
}  // namespace corvane_client::import_

namespace corvane_client::json {

using import_::HarContent;
using import_::HarCreator;
using import_::HarEntry;
using import_::HarLog;
using import_::HarNameValue;
using import_::HarNameValuePair;
using import_::HarPostData;
using import_::HarRequest;
using import_::HarResponse;
using import_::HarRoot;
using import_::HarTimings;

// A specialisation has to stand in a namespace that encloses its template, hence the change to the
// json namespace. The codecs are ordered from the inner records to the outer ones, because a
// specialisation must be declared before the first use that would instantiate it; HarCreator, for
// example, comes before HarLog.
template <> struct Codec<HarCreator> {
    static JResult<HarCreator> read(const Value& v) {
        return import_::read_two_texts<HarCreator>(v, "struct HarCreator", "name", &HarCreator::name, "version", &HarCreator::version);
    }
};

template <> struct Codec<HarNameValue> {
    static JResult<HarNameValue> read(const Value& v) {
        return import_::read_two_texts<HarNameValue>(v, "struct HarNameValue", "name", &HarNameValue::name, "value", &HarNameValue::value);
    }
};

template <> struct Codec<HarNameValuePair> {
    static JResult<HarNameValuePair> read(const Value& v) {
        return import_::read_two_texts<HarNameValuePair>(v, "struct HarNameValuePair", "name", &HarNameValuePair::name, "value", &HarNameValuePair::value);
    }
};

template <> struct Codec<HarPostData> {
    static JResult<HarPostData> read(const Value& v) {
        HarPostData out;
        RecordReader r(v, "struct HarPostData", {"mimeType", "text"});
        r.required("mimeType", out.mime_type);
        r.optional("text", out.text);
        // "params" is kept out of the key table on purpose of the lenient read: the array form has
        // just the two positions, and a malformed list is no error. The list is not looked at once
        // a listed field has failed.
        if (!r.failed()) out.params = import_::lenient_params(v);
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarRequest> {
    static JResult<HarRequest> read(const Value& v) {
        HarRequest out;
        RecordReader r(v, "struct HarRequest",
                       {"method", "url", "httpVersion", "cookies", "headers", "queryString", "postData"});
        r.required("method", out.method);
        r.required("url", out.url);
        r.required("httpVersion", out.http_version);
        // Cookies go through read_cookies for its depth test. The same level constant serves
        // requests and responses, as both stand directly in an entry.
        r.custom("cookies", true, [&](const Value& fv) { return import_::read_cookies(fv, out.cookies); });
        r.required("headers", out.headers);
        r.required("queryString", out.query_string);
        r.optional("postData", out.post_data);
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarContent> {
    static JResult<HarContent> read(const Value& v) {
        HarContent out;
        RecordReader r(v, "struct HarContent", {"size", "mimeType", "text"});
        r.required("size", out.size);
        r.required("mimeType", out.mime_type);
        r.optional("text", out.text);
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarResponse> {
    static JResult<HarResponse> read(const Value& v) {
        HarResponse out;
        RecordReader r(v, "struct HarResponse",
                       {"status", "statusText", "httpVersion", "cookies", "headers", "content", "redirectURL"});
        r.required("status", out.status);
        r.required("statusText", out.status_text);
        r.required("httpVersion", out.http_version);
        // As in HarRequest, the values stay generic JSON and are checked for depth alone.
        r.custom("cookies", true, [&](const Value& fv) { return import_::read_cookies(fv, out.cookies); });
        r.required("headers", out.headers);
        r.required("content", out.content);
        r.required("redirectURL", out.redirect_url);
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarTimings> {
    static JResult<HarTimings> read(const Value& v) {
        HarTimings out;
        RecordReader r(v, "struct HarTimings", {"send", "wait", "receive"});
        // One negative timing makes the read of the whole document fail; the entry is not skipped.
        r.custom("send", true, [&](const Value& fv) { return import_::read_millis(fv, out.send); });
        r.custom("wait", true, [&](const Value& fv) { return import_::read_millis(fv, out.wait); });
        r.custom("receive", true, [&](const Value& fv) { return import_::read_millis(fv, out.receive); });
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarEntry> {
    static JResult<HarEntry> read(const Value& v) {
        HarEntry out;
        RecordReader r(v, "struct HarEntry", {"startedDateTime", "time", "request", "response", "timings"});
        r.required("startedDateTime", out.started_date_time);
        r.custom("time", true, [&](const Value& fv) { return import_::read_millis(fv, out.time); });
        r.required("request", out.request);
        r.required("response", out.response);
        r.required("timings", out.timings);
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarLog> {
    static JResult<HarLog> read(const Value& v) {
        HarLog out;
        RecordReader r(v, "struct HarLog", {"version", "creator", "entries"});
        r.required("version", out.version);
        r.required("creator", out.creator);
        r.required("entries", out.entries);
        return import_::finish(r, std::move(out));
    }
};

template <> struct Codec<HarRoot> {
    static JResult<HarRoot> read(const Value& v) {
        HarRoot out;
        // The root follows the array rule as well: a one-element array whose element is the log
        // reads like an object with "log".
        RecordReader r(v, "struct HarRoot", {"log"});
        r.required("log", out.log);
        return import_::finish(r, std::move(out));
    }
};

}  // namespace corvane_client::json

namespace corvane_client::import_ {

json::JResult<HarRoot> read_har_document(std::string_view text) {
    auto doc = json::parse_document(text);
    if (!doc) return json::fail(std::move(doc).error());
    // Changes the parsed document in place, so it must stay between the parse and the read:
    // without it, a response that has just "redirectUrl" would lack its required "redirectURL".
    normalise_aliases(*doc);
    return json::read<HarRoot>(*doc);
}

}  // namespace corvane_client::import_

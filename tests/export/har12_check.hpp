// A check of the members HAR 1.2 requires (the rules of the HAR 1.2 JSON
// schema): every required member present with its JSON type, timings and
// sizes in range, dates in ISO 8601 date-time form. Returns the list of
// violations, each naming its path.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_client::test_har12 {

using nlohmann::json;

// Collects violations and does not stop at the first, so one run shows all it can reach. A nested
// object is entered only after its own presence and type have been checked; if that fails, one
// problem is recorded and its contents are skipped. Paths grow on the way down, as in
// $.log.entries[0].request.url.
class Checker {
public:
    std::vector<std::string> problems;

    // The entry point. If the root is no object or has no usable log, there is nothing below to
    // check and only that problem is recorded.
    void document(const json& root) {
        if (!object(root, "$")) return;
        if (member(root, "log", "$", &json::is_object)) log(root["log"], "$.log");
    }

private:
    bool object(const json& v, const std::string& path) {
        if (v.is_object()) return true;
        problems.push_back(path + " is not an object");
        return false;
    }
    // Returns true only if the key is there with the right type, so a caller may index into it
    // afterwards. obj must be an object already. The contains test has to come first, because
    // operator[] on a const json must not be used with a missing key.
    bool member(const json& obj, const char* key, const std::string& path, bool (json::*kind)() const noexcept) {
        if (!obj.contains(key)) {
            problems.push_back(path + "." + key + " is missing");
            return false;
        }
        if (!(obj[key].*kind)()) {
            problems.push_back(path + "." + key + " has the wrong type");
            return false;
        }
        return true;
    }
    // Absence is fine, but a member that is present with null counts as the wrong type; callers
    // that accept null test for it themselves.
    void optional(const json& obj, const char* key, const std::string& path, bool (json::*kind)() const noexcept) {
        if (obj.contains(key) && !(obj[key].*kind)()) problems.push_back(path + "." + key + " has the wrong type");
    }
    void strings(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
        for (const char* k : keys) member(obj, k, path, &json::is_string);
    }
    // Stays silent on a missing or non-string value, which member or optional reports, so one
    // fault is not listed twice. Only the form is checked: 2015-10-21T07:28:00Z passes, as does
    // the compact 20151021T072800Z, while a date without a zone fails.
    void date_time(const json& obj, const char* key, const std::string& path) {
        static const std::regex kDate(
            R"(^(\d{4})(-)?(\d\d)(-)?(\d\d)(T)?(\d\d)(:)?(\d\d)(:)?(\d\d)(\.\d+)?(Z|([+-])(\d\d)(:)?(\d\d))$)");
        if (obj.contains(key) && obj[key].is_string() && !std::regex_match(obj[key].get<std::string>(), kDate))
            problems.push_back(path + "." + key + " is not an ISO 8601 date-time");
    }
    // The limit itself is allowed. Values that are no numbers are left to the type check. A time
    // of -5 in the first entry reads "$.log.entries[0].time is below 0.000000", since to_string
    // prints six decimals.
    void at_least(const json& obj, const char* key, const std::string& path, double min) {
        if (obj.contains(key) && obj[key].is_number() && obj[key].get<double>() < min)
            problems.push_back(path + "." + key + " is below " + std::to_string(min));
    }
    template <class F>
    void each(const json& obj, const char* key, const std::string& path, F&& fn) {
        // The array is required but may be empty.
        if (!member(obj, key, path, &json::is_array)) return;
        std::size_t i = 0;
        // The index counts elements that are not objects too, so a reported path always matches
        // the position in the document. Such an element is reported by object and not passed to
        // fn.
        for (const auto& item : obj[key]) {
            const std::string p = path + "." + key + "[" + std::to_string(i++) + "]";
            if (object(item, p)) fn(item, p);
        }
    }
    void name_value(const json& v, const std::string& path) {
        strings(v, path, {"name", "value"});
        optional(v, "comment", path, &json::is_string);
    }
    void cookie(const json& v, const std::string& path) {
        strings(v, path, {"name", "value"});
        optional(v, "path", path, &json::is_string);
        optional(v, "domain", path, &json::is_string);
        // A null expires is accepted like a missing one. The test is needed here because optional
        // would report null as a wrong type.
        if (v.contains("expires") && !v["expires"].is_null()) {
            optional(v, "expires", path, &json::is_string);
            date_time(v, "expires", path);
        }
        optional(v, "httpOnly", path, &json::is_boolean);
        optional(v, "secure", path, &json::is_boolean);
    }
    void log(const json& v, const std::string& path) {
        member(v, "version", path, &json::is_string);
        if (member(v, "creator", path, &json::is_object)) strings(v["creator"], path + ".creator", {"name", "version"});
        each(v, "entries", path, [&](const json& e, const std::string& p) { entry(e, p); });
    }
    // Checks the type of each number before its range. The total time may not be negative, whereas
    // a single timing may go down to -1.
    void entry(const json& v, const std::string& path) {
        member(v, "startedDateTime", path, &json::is_string);
        date_time(v, "startedDateTime", path);
        member(v, "time", path, &json::is_number);
        at_least(v, "time", path, 0);
        member(v, "cache", path, &json::is_object);
        if (member(v, "request", path, &json::is_object)) request(v["request"], path + ".request");
        if (member(v, "response", path, &json::is_object)) response(v["response"], path + ".response");
        if (member(v, "timings", path, &json::is_object)) {
            const std::string p = path + ".timings";
            for (const char* k : {"send", "wait", "receive"}) {
                member(v["timings"], k, p, &json::is_number);
                at_least(v["timings"], k, p, -1);
            }
        }
    }
    // Both must be stored as JSON integers, so 12.0 is refused. No lower bound is applied, and -1
    // passes.
    void sizes(const json& v, const std::string& path) {
        member(v, "headersSize", path, &json::is_number_integer);
        member(v, "bodySize", path, &json::is_number_integer);
    }
    void request(const json& v, const std::string& path) {
        strings(v, path, {"method", "url", "httpVersion"});
        each(v, "cookies", path, [&](const json& c, const std::string& p) { cookie(c, p); });
        each(v, "headers", path, [&](const json& h, const std::string& p) { name_value(h, p); });
        each(v, "queryString", path, [&](const json& q, const std::string& p) { name_value(q, p); });
        sizes(v, path);
        // postData may be left out, but once present it must be an object with a mimeType; its
        // text stays optional.
        if (v.contains("postData") && object(v["postData"], path + ".postData")) {
            member(v["postData"], "mimeType", path + ".postData", &json::is_string);
            optional(v["postData"], "text", path + ".postData", &json::is_string);
        }
    }
    // Unlike postData in a request, content is required. The strings may be empty, so a response
    // that redirects nowhere still needs a redirectURL member.
    void response(const json& v, const std::string& path) {
        member(v, "status", path, &json::is_number_integer);
        strings(v, path, {"statusText", "httpVersion", "redirectURL"});
        each(v, "cookies", path, [&](const json& c, const std::string& p) { cookie(c, p); });
        each(v, "headers", path, [&](const json& h, const std::string& p) { name_value(h, p); });
        sizes(v, path);
        if (member(v, "content", path, &json::is_object)) {
            const std::string p = path + ".content";
            member(v["content"], "size", p, &json::is_number_integer);
            member(v["content"], "mimeType", p, &json::is_string);
            optional(v["content"], "text", p, &json::is_string);
        }
    }
};

// An empty result means that no violation was found. Text that is not JSON at all makes
// json::parse throw, so it surfaces as an exception and not as an entry in the list.
inline std::vector<std::string> har12_problems(const std::string& text) {
    Checker c;
    c.document(json::parse(text));
    return c.problems;
}

}  // namespace corvane_client::test_har12

/*
 * Converts script steps and the request's script record between C++ values and JSON. One visitor
 * lists the fields of each step type, and the writer, the readers and the field counts all use it,
 * so they agree on names and order. Reading goes from the tag to a variant index and through a
 * table to the reader for that type, recursing for the branches of a status condition. Writing
 * visits the held alternative and emits an object with its tag first. Failures inside are JSON
 * errors; the functions that return AppResult wrap them as parse errors.
 */
#include "protocols/scripts_records.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/text.hpp"

namespace corvane_client::protocols {

using json::Error;
using json::JResult;
using json::Value;
using A = ScriptAction;

// The position is the variant index: writing looks a tag up by index and reading returns the
// position found. The order must therefore follow the alternatives of the step variant, or steps
// would change type on a round trip.
const std::array<std::string_view, kScriptActionVariants> kScriptActionTags = {
    "set_variable",       "set_header",         "remove_header",   "set_body",      "set_url",
    "set_method",         "assert_status",      "assert_header",   "assert_body",   "extract_json",
    "extract_header",     "log",                "delay",           "transform_to_upper",
    "transform_to_lower", "transform_trim",     "encode_base64",   "decode_base64", "hash_sha256",
    "hmac_sha256",        "if_status",          "extract_regex",   "set_body_json", "assert_json_path",
    "set_query",
};

// Same order as the tags, but used only in error texts, for example "struct variant
// ScriptAction::SetHeader".
const std::array<std::string_view, kScriptActionVariants> kScriptActionNames = {
    "SetVariable",      "SetHeader",      "RemoveHeader",  "SetBody",      "SetUrl",
    "SetMethod",        "AssertStatus",   "AssertHeader",  "AssertBody",   "ExtractJson",
    "ExtractHeader",    "Log",            "Delay",         "TransformToUpper",
    "TransformToLower", "TransformTrim",  "EncodeBase64",  "DecodeBase64", "HashSha256",
    "HmacSha256",       "IfStatus",       "ExtractRegex",  "SetBodyJson",  "AssertJsonPath",
    "SetQuery",
};

// Both lists hold whole actions, so the comparison recurses through nested conditions. An absent
// else list is not equal to an empty one.
bool ScriptAction::IfStatus::operator==(const IfStatus& o) const {
    return code == o.code && then_actions == o.then_actions && else_actions == o.else_actions;
}

namespace {

// Calls f(wire name, field) for every field of a step, in declaration order.
template <class S, class F>
void visit_fields(S& s, F&& f) {
    using T = std::remove_const_t<S>;
    // The order of the calls is part of the format: it is the key order when writing and the
    // position of each value in the array form. Removing const from the type lets the same
    // branches serve the writer and the readers.
    if constexpr (std::is_same_v<T, A::SetVariable>) { f("name", s.name); f("value", s.value); }
    else if constexpr (std::is_same_v<T, A::SetHeader>) { f("key", s.key); f("value", s.value); }
    else if constexpr (std::is_same_v<T, A::RemoveHeader>) { f("key", s.key); }
    else if constexpr (std::is_same_v<T, A::SetBody>) { f("body", s.body); }
    else if constexpr (std::is_same_v<T, A::SetUrl>) { f("url", s.url); }
    else if constexpr (std::is_same_v<T, A::SetMethod>) { f("method", s.method); }
    else if constexpr (std::is_same_v<T, A::AssertStatus>) { f("expected", s.expected); }
    else if constexpr (std::is_same_v<T, A::AssertHeader>) { f("key", s.key); f("contains", s.contains); f("equals", s.equals); }
    else if constexpr (std::is_same_v<T, A::AssertBody>) { f("contains", s.contains); f("equals", s.equals); }
    else if constexpr (std::is_same_v<T, A::ExtractJson>) { f("variable", s.variable); f("path", s.path); }
    else if constexpr (std::is_same_v<T, A::ExtractHeader>) { f("variable", s.variable); f("header", s.header); }
    else if constexpr (std::is_same_v<T, A::Log>) { f("message", s.message); }
    else if constexpr (std::is_same_v<T, A::Delay>) { f("ms", s.ms); }
    else if constexpr (std::is_same_v<T, A::HmacSha256>) { f("key", s.key); f("message", s.message); f("variable", s.variable); }
    else if constexpr (std::is_same_v<T, A::IfStatus>) { f("code", s.code); f("then", s.then_actions); f("else", s.else_actions); }
    else if constexpr (std::is_same_v<T, A::ExtractRegex>) { f("variable", s.variable); f("pattern", s.pattern); }
    else if constexpr (std::is_same_v<T, A::SetBodyJson>) { f("path", s.path); f("value", s.value); }
    else if constexpr (std::is_same_v<T, A::AssertJsonPath>) { f("path", s.path); f("equals", s.equals); f("contains", s.contains); }
    else if constexpr (std::is_same_v<T, A::SetQuery>) { f("key", s.key); f("value", s.value); }
    else {
        // the transforms, Base64 and digest steps: input, then variable
        f("input", s.input);
        // A step type without a branch of its own ends up here and compiles only if it has both
        // `input` and `variable`, so a new type with other fields is caught by the compiler.
        f("variable", s.variable);
    }
}

// ---- writing ---------------------------------------------------------------------

void write_field(json::Writer& w, const std::string& s) { w.string(s); }
// An absent value is written as null rather than left out, so a written step has every one of its
// keys.
void write_field(json::Writer& w, const std::optional<std::string>& s) {
    if (s) w.string(*s); else w.null();
}
void write_field(json::Writer& w, std::uint16_t v) { w.uinteger(v); }
void write_field(json::Writer& w, std::uint64_t v) { w.uinteger(v); }
void write_field(json::Writer& w, const std::vector<A>& list) { serialize_script_actions(list, w); }
// Null stands for no else branch, while an empty list is written as [], which keeps the two apart
// when read back.
void write_field(json::Writer& w, const std::optional<std::vector<A>>& list) {
    if (list) serialize_script_actions(*list, w); else w.null();
}

// ---- reading ---------------------------------------------------------------------

JResult<std::vector<A>> read_action_list(const Value& v, bool nested);

// The overloads are chosen by the field's type. The last parameter tells whether the step came in
// array form; only the optional list below makes use of it.
void read_field(json::RecordReader& r, std::string_view name, std::string& out, bool) { r.required(name, out); }
void read_field(json::RecordReader& r, std::string_view name, std::optional<std::string>& out, bool) {
    r.optional(name, out);
}
void read_field(json::RecordReader& r, std::string_view name, std::uint16_t& out, bool) { r.required(name, out); }
void read_field(json::RecordReader& r, std::string_view name, std::uint64_t& out, bool) { r.required(name, out); }
// Passing `true` on marks the steps inside as nested, which is what allows numeric tags there.
void read_field(json::RecordReader& r, std::string_view name, std::vector<A>& out, bool) {
    r.custom(name, true, [&](const Value& fv) -> std::optional<Error> {
        auto list = read_action_list(fv, true);
        if (!list) return std::move(list).error();
        out = std::move(*list);
        return std::nullopt;
    });
}
void read_field(json::RecordReader& r, std::string_view name, std::optional<std::vector<A>>& out, bool array_form) {
    out.reset();
    // In the array form every field has to be there, optional ones too.
    r.custom(name, array_form, [&](const Value& fv) -> std::optional<Error> {
        // An explicit null leaves the field empty, just as a missing key does in the object form.
        if (fv.is_null()) return std::nullopt;
        auto list = read_action_list(fv, true);
        if (!list) return std::move(list).error();
        out = std::move(*list);
        return std::nullopt;
    });
}

template <std::size_t I>
JResult<A> read_variant(const Value& fields, bool array_form) {
    using T = std::variant_alternative_t<I, A::Variant>;
    // The fields are visited twice: first only to collect their names, which the reader needs when
    // it is built, then to fill them.
    T out{};
    std::vector<std::string_view> names;
    visit_fields(out, [&](std::string_view name, auto&) { names.push_back(name); });
    json::RecordReader r(fields, fmt::format("struct variant ScriptAction::{}", kScriptActionNames[I]),
                         std::move(names));
    visit_fields(out, [&](std::string_view name, auto& field) { read_field(r, name, field, array_form); });
    // The field readers return nothing, so errors surface only here. `out` must not be used before
    // this check has passed.
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return A(std::move(out));
}

template <std::size_t I>
std::size_t field_count() {
    // Counts by visiting a default-constructed step, so the number follows visit_fields without
    // being kept by hand.
    std::size_t n = 0;
    std::variant_alternative_t<I, A::Variant> probe{};
    visit_fields(probe, [&](std::string_view, auto&) { ++n; });
    return n;
}

using VariantReader = JResult<A> (*)(const Value&, bool);

template <std::size_t... I>
constexpr std::array<VariantReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
    return {&read_variant<I>...};
}
template <std::size_t... I>
std::array<std::size_t, sizeof...(I)> make_counts(std::index_sequence<I...>) {
    return {field_count<I>()...};
}

// One reader per variant index, so a tag's index picks the right template instance without a
// switch.
constexpr auto kReaders = make_readers(std::make_index_sequence<kScriptActionVariants>{});

std::size_t variant_field_count(std::size_t index) {
    // Worked out on the first call and then shared, as the counts do not change.
    static const auto counts = make_counts(std::make_index_sequence<kScriptActionVariants>{});
    return counts[index];
}

// The variant index named by a tag value. Inside IfStatus lists the tag may
// also be a variant index.
JResult<std::size_t> tag_index(const Value& tag, bool nested) {
    if (tag.is_string()) {
        for (std::size_t i = 0; i < kScriptActionTags.size(); ++i)
            if (kScriptActionTags[i] == tag.str()) return i;
        // The error is given all the known tags, so it can name the accepted choices.
        std::vector<std::string_view> all(kScriptActionTags.begin(), kScriptActionTags.end());
        return json::fail(json::unknown_variant(tag.str(), all, tag.end_pos()));
    }
    // Inside a nested list the number 3 reads as "set_body", the fourth tag. At the top level the
    // same number falls through to the type error below.
    if (nested && tag.kind() == json::Kind::PosInt) {
        if (tag.uint() < kScriptActionVariants) return static_cast<std::size_t>(tag.uint());
        return json::fail(json::invalid_value(tag, fmt::format("variant index 0 <= i < {}", kScriptActionVariants)));
    }
    return json::fail(json::invalid_type(tag, "variant identifier"));
}

// Accepts two forms: {"action": "set_header", "key": "A", "value": "b"} and ["set_header", "A",
// "b"]. `nested` only affects how the tag is read.
JResult<A> read_action(const Value& v, bool nested) {
    if (v.is_object()) {
        // The tag is read when it is met; a second one is refused.
        std::optional<std::size_t> index;
        // The loop goes on after the tag is found, since a second "action" key can stand anywhere
        // behind it. The tag does not have to be the first key.
        for (const auto& m : v.members()) {
            if (m.key != "action") continue;
            if (index) return json::fail(json::duplicate_field("action", m.key_end));
            auto idx = tag_index(m.value, nested);
            if (!idx) return json::fail(std::move(idx).error());
            index = *idx;
        }
        if (!index) return json::fail(json::missing_field("action", v.end_pos()));
        return kReaders[*index](v, false);
    }
    if (v.is_array()) {
        if (v.items().empty()) return json::fail(json::missing_field("action", v.end_pos()));
        auto idx = tag_index(v.items()[0], nested);
        if (!idx) return json::fail(std::move(idx).error());
        // For ["set_header", "A"] two values are wanted and one is given, so the slice is short
        // and the reader meets a missing field. For ["log", "x", "y"] one is wanted and two are
        // given, so only "x" is read.
        std::size_t want = variant_field_count(*idx);
        std::size_t given = v.items().size() - 1;
        const json::Document fields = json::array_slice(v, 1, std::min(want, given));
        auto out = kReaders[*idx](fields, true);
        if (!out) return out;
        // Checked after the fields were read, so a faulty field is reported ahead of surplus
        // elements.
        if (given > want) {
            return json::fail(json::invalid_length(
                given, fmt::format("{} element{} in sequence", want, want == 1 ? "" : "s"), v.end_pos()));
        }
        return out;
    }
    return json::fail(json::invalid_type(v, "internally tagged enum ScriptAction"));
}

JResult<std::vector<A>> read_action_list(const Value& v, bool nested) {
    if (!v.is_array()) return json::fail(json::invalid_type(v, "a sequence"));
    std::vector<A> out;
    out.reserve(v.items().size());
    for (std::size_t i = 0; i < v.items().size(); ++i) {
        auto step = read_action(v.items()[i], nested);
        // The first faulty step ends the read and the steps before it are dropped; callers do not
        // get a partial list.
        if (!step) return json::fail(json::fill_position(std::move(step).error(), json::resume_pos(v, i)));
        out.push_back(std::move(*step));
    }
    return out;
}

JResult<RequestScripts> read_request_scripts(const Value& v) {
    RequestScripts out;
    json::RecordReader r(v, "struct RequestScripts", {"pre_request", "post_response", "js_pre_request", "js_post_response"});
    // Makes a callback that fills the given list only when the whole of it was read. The callback
    // holds a reference, so `dst` has to outlive it.
    auto list_into = [](std::vector<A>& dst) {
        return [&dst](const Value& fv) -> std::optional<Error> {
            auto list = read_action_list(fv, false);
            if (!list) return std::move(list).error();
            dst = std::move(*list);
            return std::nullopt;
        };
    };
    // Not required: a record without this key keeps an empty list. A null is still refused,
    // because the list reader accepts only arrays.
    r.custom("pre_request", false, list_into(out.pre_request));
    r.custom("post_response", false, list_into(out.post_response));
    r.defaulted("js_pre_request", out.js_pre_request);
    r.defaulted("js_post_response", out.js_post_response);
    if (auto e = r.finish()) return json::fail(std::move(*e));
    return out;
}

}  // namespace

// Writes the object form with a text tag whichever form was read, so reading and writing a step
// again normalises it.
void serialize_script_action(const ScriptAction& action, json::Writer& w) {
    w.begin_object();
    w.key("action");
    w.string(kScriptActionTags[action.step.index()]);
    std::visit(
        [&](const auto& s) {
            visit_fields(s, [&](std::string_view name, const auto& field) {
                w.key(name);
                write_field(w, field);
            });
        },
        action.step);
    w.end_object();
}

void serialize_script_actions(const std::vector<ScriptAction>& actions, json::Writer& w) {
    w.begin_array();
    for (const auto& a : actions) serialize_script_action(a, w);
    w.end_array();
}

// Steps at this level are not nested, so their tags have to be texts.
json::JResult<std::vector<ScriptAction>> deserialize_script_actions(const json::Value& v) {
    return read_action_list(v, false);
}

// All four keys are written even when their lists or sources are empty.
AppResult<std::string> request_scripts_to_json(const RequestScripts& scripts) {
    json::Writer w(2);
    w.begin_object();
    w.key("pre_request");
    serialize_script_actions(scripts.pre_request, w);
    w.key("post_response");
    serialize_script_actions(scripts.post_response, w);
    w.key("js_pre_request");
    w.string(scripts.js_pre_request);
    w.key("js_post_response");
    w.string(scripts.js_post_response);
    w.end_object();
    return w.take();
}

AppResult<RequestScripts> parse_request_scripts(std::string_view text) {
    // Parsing and the comparison below both use the trimmed text, so records that differ only in
    // surrounding blanks share the kept result. A blank text means no scripts and is not an error.
    std::string_view trimmed = text::trim(text);
    if (trimmed.empty()) return RequestScripts{};
    // A collection run reads the same record for request after request:
    // each thread keeps the last record it read (up to 256 KiB) and what
    // it gave.
    constexpr std::size_t kMaxKept = 256u * 1024;
    struct LastRead {
        std::string text;
        RequestScripts scripts;
    };
    // Being per thread, the kept record needs no lock.
    thread_local std::optional<LastRead> last;
    // The whole text is compared, so a hit cannot belong to another record. The caller gets a
    // copy, and changing it leaves the kept one alone.
    if (last && last->text == trimmed) return last->scripts;
    auto doc = json::parse_document(trimmed);
    if (!doc) return err(AppError::parse(fmt::format("Invalid scripts: {}", doc.error().to_string())));
    auto out = read_request_scripts(*doc);
    if (!out) return err(AppError::parse(fmt::format("Invalid scripts: {}", out.error().to_string())));
    // Reached only after a successful read, so a faulty text does not push out the last good
    // record. A record over the size limit still clears the old one and is not kept itself.
    last.reset();
    if (trimmed.size() <= kMaxKept) last.emplace(LastRead{std::string(trimmed), *out});
    return std::move(*out);
}

// Keeps the JSON error as it is for callers that work with JResult, and gives blank text no
// special treatment, unlike parse_script_actions.
json::JResult<std::vector<ScriptAction>> parse_script_actions_json(std::string_view text) {
    auto doc = json::parse_document(text);
    if (!doc) return json::fail(std::move(doc).error());
    return deserialize_script_actions(*doc);
}

// The result is a bare array of steps, not the four-key record, and parse_script_actions reads it
// back.
AppResult<std::string> script_actions_to_json(const std::vector<ScriptAction>& actions) {
    json::Writer w(2);
    serialize_script_actions(actions, w);
    return w.take();
}

AppResult<std::vector<ScriptAction>> parse_script_actions(std::string_view text) {
    // A blank text gives an empty list here, before the JSON parser would see it.
    if (text::is_blank(text)) return std::vector<ScriptAction>{};
    auto out = parse_script_actions_json(text);
    if (!out) return err(AppError::parse(fmt::format("Invalid script: {}", out.error().to_string())));
    return std::move(*out);
}

}  // namespace corvane_client::protocols

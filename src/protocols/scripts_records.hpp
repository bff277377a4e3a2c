// The scripts of a request: declarative steps (`ScriptAction`) and the two
// JavaScript texts (`RequestScripts`), with their JSON text forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace corvane_client::protocols {

// One declarative step, tagged by "action" in its JSON form.
struct ScriptAction {
    struct SetVariable {
        std::string name, value;
        bool operator==(const SetVariable&) const = default;
    };
    struct SetHeader {
        std::string key, value;
        bool operator==(const SetHeader&) const = default;
    };
    struct RemoveHeader {
        std::string key;
        bool operator==(const RemoveHeader&) const = default;
    };
    struct SetBody {
        std::string body;
        bool operator==(const SetBody&) const = default;
    };
    struct SetUrl {
        std::string url;
        bool operator==(const SetUrl&) const = default;
    };
    struct SetMethod {
        std::string method;
        bool operator==(const SetMethod&) const = default;
    };
    struct AssertStatus {
        std::uint16_t expected = 0;
        bool operator==(const AssertStatus&) const = default;
    };
    struct AssertHeader {
        std::string key;
        std::optional<std::string> contains, equals;
        bool operator==(const AssertHeader&) const = default;
    };
    struct AssertBody {
        std::optional<std::string> contains, equals;
        bool operator==(const AssertBody&) const = default;
    };
    struct ExtractJson {
        std::string variable, path;
        bool operator==(const ExtractJson&) const = default;
    };
    struct ExtractHeader {
        std::string variable, header;
        bool operator==(const ExtractHeader&) const = default;
    };
    struct Log {
        std::string message;
        bool operator==(const Log&) const = default;
    };
    struct Delay {
        std::uint64_t ms = 0;
        bool operator==(const Delay&) const = default;
    };
    struct TransformToUpper {
        std::string input, variable;
        bool operator==(const TransformToUpper&) const = default;
    };
    struct TransformToLower {
        std::string input, variable;
        bool operator==(const TransformToLower&) const = default;
    };
    struct TransformTrim {
        std::string input, variable;
        bool operator==(const TransformTrim&) const = default;
    };
    struct EncodeBase64 {
        std::string input, variable;
        bool operator==(const EncodeBase64&) const = default;
    };
    struct DecodeBase64 {
        std::string input, variable;
        bool operator==(const DecodeBase64&) const = default;
    };
    struct HashSha256 {
        std::string input, variable;
        bool operator==(const HashSha256&) const = default;
    };
    struct HmacSha256 {
        std::string key, message, variable;
        bool operator==(const HmacSha256&) const = default;
    };
    struct IfStatus {
        std::uint16_t code = 0;
        std::vector<ScriptAction> then_actions;                 // "then"
        std::optional<std::vector<ScriptAction>> else_actions;  // "else"
        bool operator==(const IfStatus&) const;
    };
    struct ExtractRegex {
        std::string variable, pattern;
        bool operator==(const ExtractRegex&) const = default;
    };
    struct SetBodyJson {
        std::string path, value;
        bool operator==(const SetBodyJson&) const = default;
    };
    struct AssertJsonPath {
        std::string path;
        std::optional<std::string> equals, contains;
        bool operator==(const AssertJsonPath&) const = default;
    };
    struct SetQuery {
        std::string key, value;
        bool operator==(const SetQuery&) const = default;
    };

    // In declaration order: the index is the variant index of the JSON form.
    using Variant = std::variant<SetVariable, SetHeader, RemoveHeader, SetBody, SetUrl, SetMethod, AssertStatus,
                                 AssertHeader, AssertBody, ExtractJson, ExtractHeader, Log, Delay,
                                 TransformToUpper, TransformToLower, TransformTrim, EncodeBase64, DecodeBase64,
                                 HashSha256, HmacSha256, IfStatus, ExtractRegex, SetBodyJson, AssertJsonPath,
                                 SetQuery>;
    Variant step;

    ScriptAction() = default;
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, ScriptAction>)
    ScriptAction(T&& s) : step(std::forward<T>(s)) {}
    bool operator==(const ScriptAction& other) const { return step == other.step; }
};

inline constexpr std::size_t kScriptActionVariants = 25;
// The tags ("set_variable" ... "set_query") and variant names, by index.
extern const std::array<std::string_view, kScriptActionVariants> kScriptActionTags;
extern const std::array<std::string_view, kScriptActionVariants> kScriptActionNames;

struct RequestScripts {
    std::vector<ScriptAction> pre_request;
    std::vector<ScriptAction> post_response;
    std::string js_pre_request;
    std::string js_post_response;
    bool operator==(const RequestScripts&) const = default;
};

// Pretty JSON text of the record (two-space indentation).
AppResult<std::string> request_scripts_to_json(const RequestScripts& scripts);
// Blank text gives the default record; failures are Parse "Invalid scripts: {}".
AppResult<RequestScripts> parse_request_scripts(std::string_view text);
// The whole text must be one JSON list of steps.
json::JResult<std::vector<ScriptAction>> parse_script_actions_json(std::string_view text);

// Writes a step list at the writer's current nesting level.
void serialize_script_actions(const std::vector<ScriptAction>& actions, json::Writer& w);
// Writes one step: the "action" tag first, then the variant's fields.
void serialize_script_action(const ScriptAction& action, json::Writer& w);
// Reads a top-level step list (tags must be strings).
json::JResult<std::vector<ScriptAction>> deserialize_script_actions(const json::Value& v);

// The step list as JSON with two-space indentation (a script editor's text).
AppResult<std::string> script_actions_to_json(const std::vector<ScriptAction>& actions);
// Blank text gives the empty list; failures are Parse "Invalid script: {}".
AppResult<std::vector<ScriptAction>> parse_script_actions(std::string_view text);

}  // namespace corvane_client::protocols

// The context of the active request tab that the assistant can attach to a
// chat: what the switches choose of the tab's request draft, its latest
// response and the active environment, captured as a record and rendered as
// the text a provider receives.
//
// Nothing of it leaves unredacted: the URL goes through redact_url, the
// values of credential headers and secret rows become the marker, JSON
// bodies go through redact_json_text, and the whole text is scrubbed of
// every secret value the capture collected (secret and credential rows,
// auth secrets, header credentials, secret or credential-named environment
// and collection variables). The chat send scrubs its system prompt,
// history and question with the same list.
//
// The capture reads an input record of its own (`AiTabInput`), which the
// window fills from its request tab; nothing here knows the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/auth.hpp"
#include "models/kv_editor.hpp"
#include "models/request.hpp"
#include "persistence/database_collections.hpp"
#include "persistence/database_environments.hpp"

namespace corvane_client::ai {

using NamePairs = std::vector<std::pair<std::string, std::string>>;

// How the tab's body is edited; only a raw text body is ever captured.
enum class AiTabBodyMode : std::uint8_t { Raw, Multipart, Form };

// What the capture reads of a request tab.
struct AiTabInput {
    std::string method;
    std::string url;  // as typed
    std::vector<models::KeyValueEditorRow> headers;
    std::vector<models::KeyValueEditorRow> params;
    models::Auth auth;
    AiTabBodyMode body_mode = AiTabBodyMode::Raw;
    std::string raw_body;  // the raw body editor's text
    std::optional<models::HttpResponse> response;  // the latest one
};

// What the capture reads of the application: the tab at the active index
// (none when the index lies outside the tab list or the tab is no HTTP
// request tab), the active environment and every collection (only their
// variables and secret keys are read).
struct AiContextInput {
    std::optional<AiTabInput> tab;
    std::optional<persistence::Environment> environment;
    std::vector<persistence::Collection> collections;
};

// The switches of the context section; the values are those at start.
struct AiContextSwitches {
    bool attach_context = false;
    bool show_context_preview = false;
    bool context_include_url = true;
    bool context_include_headers = false;
    bool context_include_bodies = false;
    bool context_include_environment = false;
};

struct AiContextRecord {
    NamePairs request_headers;        // secret rows already masked
    NamePairs response_headers;
    NamePairs environment_variables;  // without secret or credential-named ones
    std::vector<std::string> secret_values;  // everything that must not reach a provider
    std::optional<std::string> method;
    std::optional<std::string> url;  // as typed, redacted when rendered
    std::optional<std::string> request_body;
    std::optional<std::string> response_url;
    std::optional<std::string> response_body;
    std::optional<std::string> environment_name;
    bool has_response = false;
    std::uint16_t status = 0;
    bool operator==(const AiContextRecord&) const = default;
};

struct AiContextSnapshot {
    AiContextRecord record;
    std::string text;  // the rendered record, or the no-context note
    bool operator==(const AiContextSnapshot&) const = default;
};

inline constexpr std::size_t kContextRequestBodyLimit = 2000;
inline constexpr std::size_t kContextResponseBodyLimit = 4000;
inline constexpr std::string_view kNoContextText = "No context is available for this tab.";

// The capture: none when `attach_context` is off; otherwise the record of
// what the switches choose and its text (the no-context note when that is
// blank). Cannot fail.
std::optional<AiContextSnapshot> capture_ai_tab_context(const AiContextSwitches& switches,
                                                        const AiContextInput& input);

// The text form of a record: request, response and environment sections,
// lines joined with "\n", scrubbed of the record's secret values.
std::string render_ai_context(const AiContextRecord& record);

// The body with its JSON credentials redacted, scrubbed of `secrets`, and
// cut to `limit` bytes on a character boundary followed by "..." when
// longer.
std::string bounded_context_body(std::string_view body, std::size_t limit, std::span<const std::string> secrets);

// The pairs with the values of credential header names replaced by the
// marker; names unchanged.
NamePairs redact_context_headers(std::span<const std::pair<std::string, std::string>> pairs);

// The secret values carried by credential headers among the pairs, in
// order (see persistence::HeaderSecretValues).
std::vector<std::string> collect_header_secret_values(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace corvane_client::ai

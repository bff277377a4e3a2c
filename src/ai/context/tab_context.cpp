/*
 * Turns the active request tab, the environment and the collections into the text an AI provider
 * receives. The capture fills two things side by side: a record of what the switches allow, and a
 * list of secret values gathered whatever the switches say. The list then moves into the record,
 * and rendering works from the record alone: it redacts URLs, headers and bodies section by
 * section, joins the lines and scrubs the result with the list. The record can still hold raw
 * values, so only the rendered text is meant for a provider.
 */
#include "ai/context/tab_context.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/redact.hpp"
#include "models/variables.hpp"
#include "services/secret_store.hpp"

namespace corvane_client::ai {

namespace {

using redact::kRedacted;

// The lookup expects a lower-case name, so the name is folded first and "Authorization" and
// "AUTHORIZATION" get the same answer.
bool is_credential_header_name(std::string_view name) {
    return redact::is_sensitive_header_lower(text::ascii_lower(name));
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A variable whose value must stay out of the context: listed as secret, or
// named like a credential.
bool is_secret_variable(const std::vector<std::string>& secret_keys, std::string_view name) {
    return contains(secret_keys, name) || redact::is_sensitive_param_name(name);
}

// A secret variable's value to keep out of the context: none for one
// holding the mark of an entry the store lost.
void add_secret_value(std::vector<std::string>& secrets, const std::string& value) {
    if (!models::is_lost_secret_value(value)) secrets.push_back(value);
}

// Takes the list by value, so the strings of a temporary are moved into `to` instead of copied.
void append(std::vector<std::string>& to, std::vector<std::string> values) {
    for (auto& v : values) to.push_back(std::move(v));
}

void capture_tab(const AiContextSwitches& sw, const AiTabInput& tab, AiContextRecord& record,
                 std::vector<std::string>& secrets) {
    record.method = tab.method;
    if (sw.context_include_url && !text::is_blank(tab.url)) record.url = tab.url;

    // Secrets are gathered before any switch is asked: a token from the auth settings can also
    // stand in the URL, or in the question the user types.
    append(secrets, services::auth_secret_values(tab.auth));
    // Params are read for their secrets only; the record has no field for them.
    for (const auto* rows : {&tab.headers, &tab.params})
        for (const auto& row : *rows)
            if (row.secret || is_credential_header_name(row.key)) secrets.push_back(row.value);

    NamePairs header_pairs;
    for (const auto& row : tab.headers)
        if (!text::is_blank(row.key)) header_pairs.emplace_back(row.key, row.value);
    append(secrets, collect_header_secret_values(header_pairs));

    if (sw.context_include_headers) {
        // A secret row is masked here because the record's name and value pairs do not carry the
        // row's secret flag. Other credential headers keep their value until append_header_lines
        // masks them by name.
        for (const auto& row : tab.headers)
            if (!text::is_blank(row.key))
                record.request_headers.emplace_back(row.key, row.secret ? std::string(kRedacted) : row.value);
    }
    if (sw.context_include_bodies && tab.body_mode == AiTabBodyMode::Raw) record.request_body = tab.raw_body;

    // Without a response `has_response` stays false, which drops the whole response section when
    // rendering.
    if (!tab.response) return;
    const auto& response = *tab.response;
    record.has_response = true;
    record.status = response.status;
    append(secrets, collect_header_secret_values(response.headers));
    if (sw.context_include_url) record.response_url = response.url;
    if (sw.context_include_headers) record.response_headers = response.headers;
    // A body in another encoding than text is left out, and its section then has no "Body" line.
    if (sw.context_include_bodies && response.body_encoding == models::BodyEncoding::Text)
        record.response_body = response.body;
}

void capture_environment(const AiContextSwitches& sw, const persistence::Environment& env, AiContextRecord& record,
                         std::vector<std::string>& secrets) {
    // Runs ahead of the switch below, so the secrets of an environment that is not shown still
    // reach the scrub list.
    for (const auto& [name, value] : env.variables)
        if (is_secret_variable(env.secret_keys, name)) add_secret_value(secrets, value);
    if (!sw.context_include_environment) return;
    for (const auto& [name, value] : env.variables)
        if (!is_secret_variable(env.secret_keys, name)) record.environment_variables.emplace_back(name, value);
    // The name is recorded only along with at least one variable to show; with secret variables
    // alone the environment leaves no trace in the text.
    if (!record.environment_variables.empty()) record.environment_name = env.name;
}

// Both header sections pass through here, which makes this the place where credential values
// become the marker.
void append_header_lines(std::vector<std::string>& lines, const NamePairs& headers) {
    lines.emplace_back("  Headers:");
    for (const auto& [name, value] : redact_context_headers(headers)) lines.push_back(fmt::format("    {}: {}", name, value));
}

}  // namespace

std::optional<AiContextSnapshot> capture_ai_tab_context(const AiContextSwitches& switches,
                                                        const AiContextInput& input) {
    // None means that nothing is attached; an attached tab with nothing to show gives a snapshot
    // with the note instead.
    if (!switches.attach_context) return std::nullopt;
    AiContextRecord record;
    std::vector<std::string> secrets;
    if (input.tab) capture_tab(switches, *input.tab, record, secrets);
    if (input.environment) capture_environment(switches, *input.environment, record, secrets);
    // Every collection's secrets, not only those of the tab's collection:
    // a tab does not say which collection its values came from.
    for (const auto& collection : input.collections)
        for (const auto& [name, value] : collection.variables)
            if (is_secret_variable(collection.secret_keys, name)) add_secret_value(secrets, value);
    // Must come before rendering, which takes its scrub list from the record.
    record.secret_values = std::move(secrets);

    std::string text = render_ai_context(record);
    // Blank when there is neither a tab nor an environment variable to show. A tab always sets the
    // method and so has a request section.
    if (text::is_blank(text)) text = std::string(kNoContextText);
    return AiContextSnapshot{std::move(record), std::move(text)};
}

std::string render_ai_context(const AiContextRecord& r) {
    std::vector<std::string> lines;
    if (r.method || r.url) {
        lines.emplace_back("CURRENT REQUEST DRAFT:");
        if (r.method) lines.push_back(fmt::format("  Method: {}", *r.method));
        if (r.url) lines.push_back(fmt::format("  URL: {}", redact::redact_url(*r.url, false)));
        if (!r.request_headers.empty()) append_header_lines(lines, r.request_headers);
        if (r.request_body && !text::is_blank(*r.request_body)) {
            const auto header_secrets = collect_header_secret_values(r.request_headers);
            lines.push_back(fmt::format("  Body: {}",
                                        bounded_context_body(*r.request_body, kContextRequestBodyLimit, header_secrets)));
        }
    }
    if (r.has_response) {
        lines.emplace_back();
        lines.emplace_back("LATEST HTTP RESPONSE:");
        lines.push_back(fmt::format("  Status: {}", r.status));
        if (r.response_url) lines.push_back(fmt::format("  URL: {}", redact::redact_url(*r.response_url, false)));
        if (!r.response_headers.empty()) append_header_lines(lines, r.response_headers);
        if (r.response_body && !text::is_blank(*r.response_body)) {
            const auto header_secrets = collect_header_secret_values(r.response_headers);
            lines.push_back(fmt::format(
                "  Body: {}", bounded_context_body(*r.response_body, kContextResponseBodyLimit, header_secrets)));
        }
    }
    if (!r.environment_variables.empty()) {
        // The empty line parts the sections. With no section before it, the text starts with a
        // line break.
        lines.emplace_back();
        lines.push_back(fmt::format("ENVIRONMENT{}:", r.environment_name ? fmt::format(" ({})", *r.environment_name) : ""));
        // Doubled braces print as single ones, so the variable host with the value api gives "
        // {{host}} = api", the form with two braces on each side.
        for (const auto& [name, value] : r.environment_variables) lines.push_back(fmt::format("  {{{{{}}}}} = {}", name, value));
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    return redact::scrub_secret_values(joined, r.secret_values);
}

std::string bounded_context_body(std::string_view body, std::size_t limit, std::span<const std::string> secrets) {
    // Redaction sees the whole body before the cut: JSON cut in the middle would no longer parse,
    // and half a value would no longer match.
    std::string t = redact::scrub_secret_values(redact::redact_json_text(body), secrets);
    // The limit applies to the redacted text, so a body of 2100 bytes that redaction shortens to
    // 1950 stays whole.
    if (t.size() <= limit) return t;
    // Steps back over UTF-8 continuation bytes. With a limit of 2000 and a three-byte character at
    // 1999 to 2001, byte 2000 is a continuation, n stops at 1999 and the character is dropped
    // whole. The dots come on top, so the result can be three bytes over the limit.
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    t.resize(n);
    t += "...";
    return t;
}

NamePairs redact_context_headers(std::span<const std::pair<std::string, std::string>> pairs) {
    NamePairs out;
    out.reserve(pairs.size());
    for (const auto& [name, value] : pairs)
        out.emplace_back(name, is_credential_header_name(name) ? std::string(kRedacted) : value);
    return out;
}

// The capture calls this for the scrub list and rendering calls it again for the bodies, so both
// pick values by the same rule.
std::vector<std::string> collect_header_secret_values(std::span<const std::pair<std::string, std::string>> pairs) {
    return redact::header_list_secret_values(pairs);
}

}  // namespace corvane_client::ai

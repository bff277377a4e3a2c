/*
 * Translates between a request tab's editors and the models used for sending, and puts the outcome
 * of a send back into the tab. Going out, the tab's fields become a request draft and its script
 * editors become scripts. Coming back, a send starts from a cleared response, which is then filled
 * by a prepared response or an error. The body text first waits in `pending_preview` with the
 * viewer empty, so searching reads whichever of the two holds the text. Script output is formatted
 * here, and an imported curl command is written over the tab's fields.
 */
#include "ui/handlers/http_request/request_tab.hpp"

#include <algorithm>
#include <charconv>

#include "ai/workspace_helpers.hpp"
#include "common/log.hpp"
#include "common/overloaded.hpp"
#include "common/redact.hpp"
#include "common/text.hpp"
#include "models/kv_editor.hpp"
#include "services/request_execution.hpp"

namespace corvane_client::ui::handlers::http_request {

static constexpr std::string_view kLogTarget = "corvane_client::ui::handlers::http_request";

namespace {

// Rows are taken over one for one, blank ones included, with their secret flag.
std::vector<models::KeyValueRow> draft_rows(const models::KeyValueEditor& editor) {
    std::vector<models::KeyValueRow> rows;
    rows.reserve(editor.rows.size());
    for (const auto& r : editor.rows) rows.push_back({r.key, r.value, r.secret});
    return rows;
}

// The order matters where a type contains more than one of the words: "application/xhtml+xml"
// holds both "html" and "xml" and is taken as HTML because that is tested first. Anything
// unmatched, including an empty type, is plain text.
RawBodyFormat raw_format_of(std::string_view content_type) {
    if (content_type.find("json") != std::string_view::npos) return RawBodyFormat::Json;
    if (content_type.find("html") != std::string_view::npos) return RawBodyFormat::Html;
    if (content_type.find("xml") != std::string_view::npos) return RawBodyFormat::Xml;
    return RawBodyFormat::Text;
}

}  // namespace

std::string_view raw_format_media_type(RawBodyFormat format) {
    switch (format) {
        case RawBodyFormat::Json: return "application/json";
        case RawBodyFormat::Text: return "text/plain";
        case RawBodyFormat::Html: return "text/html";
        case RawBodyFormat::Xml: return "application/xml";
    }
    // Reached only by a value outside the enumeration; the switch covers the named formats.
    return "text/plain";
}

// Only reads the tab. The body comes from the editor of the current body mode alone, so text left
// in the other body editors is not part of the draft.
models::RequestDraft request_draft_from_tab(const RequestTab& tab) {
    models::RequestDraft draft;
    draft.url = tab.url;
    draft.method = tab.method;
    draft.headers = draft_rows(tab.headers);
    draft.params = draft_rows(tab.params);
    draft.config = tab.config;
    // Proxy credentials typed without a proxy URL send no proxy.
    if (draft.config.proxy && text::is_blank(draft.config.proxy->url)) draft.config.proxy.reset();
    draft.auth = tab.auth;
    switch (tab.body_mode) {
        case BodyEditorMode::Text: {
            models::DraftBody::Raw raw;
            // A body of nothing but whitespace leaves the raw text unset, though the content type
            // is still filled in. Any other text goes in untrimmed, since leading and trailing
            // whitespace may matter to the receiver.
            if (!text::trim(tab.body.text()).empty()) raw.text = tab.body.text();
            raw.content_type = std::string(raw_format_media_type(tab.raw_format));
            draft.body = std::move(raw);
            break;
        }
        case BodyEditorMode::Multipart: {
            models::DraftBody::Multipart multipart;
            for (const auto& row : tab.multipart.rows) {
                if (row.is_file)
                    multipart.fields.push_back({row.name, models::MultipartValue::File{row.value, row.filename}});
                else
                    multipart.fields.push_back({row.name, models::MultipartValue::Text{row.value}});
            }
            draft.body = std::move(multipart);
            break;
        }
        case BodyEditorMode::FormUrlEncoded: {
            models::DraftBody::FormUrlencoded form;
            for (const auto& row : tab.form.rows) form.pairs.emplace_back(row.name, row.value);
            draft.body = std::move(form);
            break;
        }
    }
    return draft;
}

// The list is taken by value so that the matching pair can be moved out of it. Names are compared
// without regard to ASCII case, and the first match wins.
std::optional<std::pair<std::string, std::string>> find_content_type_header(
    std::vector<std::pair<std::string, std::string>> headers) {
    for (auto& pair : headers)
        if (text::iequals_ascii(pair.first, "content-type")) return std::move(pair);
    return std::nullopt;
}

namespace {

// The step list an editor text holds; none when it holds JavaScript or
// anything else that is not one.
std::vector<protocols::ScriptAction> steps_of(const std::string& text) {
    auto steps = protocols::parse_script_actions(text);
    if (!steps) return {};
    return std::move(*steps);
}

}  // namespace

AppResult<protocols::RequestScripts> scripts_from_tab(const RequestTab& tab) {
    // The editors are what the user sees: each text is both the JavaScript
    // and, when it is one, the step list, so an edited or cleared editor
    // never runs or stores the steps it was loaded with.
    protocols::RequestScripts scripts;
    scripts.js_pre_request = tab.pre_request_script.text();
    scripts.js_post_response = tab.post_response_script.text();
    scripts.pre_request = steps_of(scripts.js_pre_request);
    scripts.post_response = steps_of(scripts.js_post_response);
    return scripts;
}

void load_scripts_into_tab(RequestTab& tab, protocols::RequestScripts scripts) {
    // JavaScript when there is any, else the step list as editable JSON.
    auto loaded = corvane_client::ai::load_scripts(scripts);
    tab.pre_request_script.set_text(std::move(loaded.pre_request_text));
    tab.post_response_script.set_text(std::move(loaded.post_response_text));
    // Kept as loaded; `scripts_from_tab` reads the editors and not this field.
    tab.scripts = std::move(loaded.scripts);
}

// Puts the tab in the sending state with nothing left of an earlier response. Callers that want
// another state must set it afterwards, as `apply_request_error_to_tab` does.
void reset_response(RequestTab& tab) {
    // The start time comes from the steady clock, so a change of the system time does not distort
    // a duration measured from it.
    tab.response_state.value = ResponseState::Sending{std::chrono::steady_clock::now()};
    tab.response.reset();
    tab.response_content_type.reset();
    tab.pending_preview.reset();
    tab.response_viewer.set_text({});
    tab.response_image.reset();
    tab.show_image = false;
    tab.json_tokens.reset();
    tab.preview_is_json = false;
    tab.preview_shortened = false;
    tab.stream_status.reset();
    tab.received_bytes = 0;
    tab.preparing_response = false;
    clear_search_matches(tab.find);
    // Also advanced by `apply_response_to_tab`, so the number changes whenever the shown body is
    // cleared or replaced.
    ++tab.preview_generation;
}

// Ends the sending state without touching the response fields; clearing those is the work of
// `reset_response`.
void mark_idle(RequestTab& tab) {
    tab.response_state.value = ResponseState::Idle{};
    tab.preparing_response = false;
}

// Replaces everything the tab shows of a response, so it gives a consistent result whether or not
// a `reset_response` came before it.
void apply_response_to_tab(RequestTab& tab, const services::PreparedResponse& prepared,
                           std::span<const std::string> secrets) {
    tab.response_state.value = ResponseState::Ready{};
    tab.preparing_response = false;
    tab.response = prepared.response;
    // The final URL and every redirect hop can carry values filled in from secrets, so both are
    // redacted before the tab shows them.
    tab.response->url = redact::redact_sent_url(tab.response->url, secrets);
    for (auto& hop : tab.response->redirect_chain) hop = redact::redact_sent_url(hop, secrets);
    tab.response_content_type =
        prepared.content_type.empty() ? std::nullopt : std::optional<std::string>(prepared.content_type);
    // Both conditions are needed: highlighted mode without tokens falls back to plain text.
    // Together with the next line this keeps the rule that `preview_is_json` means `json_tokens`
    // is set.
    tab.preview_is_json = prepared.preview_mode == services::PreviewMode::Highlighted && prepared.json_tokens;
    tab.json_tokens = tab.preview_is_json ? prepared.json_tokens : nullptr;
    tab.preview_shortened = prepared.display_shortened;
    // An image is shown as soon as it arrives; the header's toggle hides it.
    tab.show_image = prepared.image.has_value();
    tab.response_image.reset();
    if (prepared.image && prepared.image->bytes) {
        // The handle takes ownership of its buffer, so the image bytes are copied out of the
        // prepared response.
        std::vector<std::uint8_t> bytes(prepared.image->bytes->begin(), prepared.image->bytes->end());
        tab.response_image = ImageHandle::from_bytes(std::move(bytes));
    }
    tab.response_viewer.set_text({});
    // The viewer stays empty while the text waits here; `searched_text` and `select_current_match`
    // check this field to know which state the body is in.
    tab.pending_preview = prepared.display_text;
    ++tab.preview_generation;
    // The matches hold positions in the previous body and would point at the wrong text in this
    // one.
    clear_search_matches(tab.find);
}

void apply_request_error_to_tab(RequestTab& tab, const AppError& error) {
    // Nothing of an earlier response or of this send's first events stays.
    reset_response(tab);
    // Must follow the reset, which sets the sending state.
    tab.response_state.value = ResponseState::Failed{"Error: " + error.to_string()};
}

// The result is a view into the tab, valid only until the pending text or the viewer's text
// changes.
std::string_view searched_text(const RequestTab& tab) {
    return tab.pending_preview ? std::string_view(*tab.pending_preview) : std::string_view(tab.response_viewer.text());
}

void search_response_body(RequestTab& tab) {
    run_search(tab.find, searched_text(tab));
    tab.find.last_search_at = std::chrono::steady_clock::now();
    select_current_match(tab);
}

// While the preview is pending the viewer is empty, so the match positions, which belong to the
// pending text, would lie outside it. Without a current match the selection is left alone.
void select_current_match(RequestTab& tab) {
    if (tab.pending_preview) return;
    if (const views::http_request_view::SearchMatch* match = current_match(tab.find)) tab.response_viewer.set_selection(match->start, match->end);
}

std::string script_output_text(const protocols::ScriptOutput& output) {
    std::string out;
    auto section = [&](std::string_view title, const std::vector<std::string>& lines) {
        // An empty list adds no title either, which is what lets the check at the end recognise
        // that there was no output.
        if (lines.empty()) return;
        out += title;
        out += '\n';
        for (const auto& line : lines) out += "  " + line + "\n";
        out += '\n';
    };
    section("=== Pre-request logs ===", output.pre_logs);
    section("=== Pre-request errors ===", output.pre_errors);
    section("=== Post-response logs ===", output.post_logs);
    section("=== Post-response errors ===", output.post_errors);
    if (!output.extracted_vars.empty()) {
        out += "=== Extracted variables ===\n";
        for (const auto& [name, value] : output.extracted_vars) {
            // The first 80 characters (not bytes) of the value.
            std::size_t cut = 0, chars = 0;
            // Each round steps over one lead byte and then its continuation bytes, so the cut
            // never splits a character. A value of 100 times "é" (200 bytes) is cut after 80
            // characters, at byte 160; a shorter value is shown whole.
            while (cut < value.size() && chars < 80) {
                ++cut;
                while (cut < value.size() && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) ++cut;
                ++chars;
            }
            out += "  " + name + " = " + value.substr(0, cut) + "\n";
        }
        out += '\n';
    }
    if (!output.test_results.empty()) {
        const auto passed = std::count_if(output.test_results.begin(), output.test_results.end(),
                                          [](const auto& t) { return t.passed; });
        out += "=== Test Results ===\n";
        // With two of three tests passing this reads "2/3 passed".
        out += "  " + std::to_string(passed) + "/" + std::to_string(output.test_results.size()) + " passed\n";
        for (const auto& t : output.test_results) {
            out += std::string("  [") + (t.passed ? "PASS" : "FAIL") + "] " + t.name;
            if (t.message) out += " - " + *t.message;
            out += '\n';
        }
        out += '\n';
    }
    if (out.empty()) return "No script output yet. Send a request to see results.";
    return out;
}

// The URL, method, params and headers are always replaced. Body, auth and multipart rows change
// only when the command has them, so otherwise the tab's own stay.
void apply_curl_values(RequestTab& tab, const views::http_request_view::CurlEditorValues& values) {
    tab.url = values.url;
    tab.method = values.method;
    models::rebuild_kv_rows(tab.params, values.params);
    // A command without headers leaves no header row.
    tab.headers.rows = values.headers;
    tab.headers.next_id = values.headers.size();
    if (values.body) {
        tab.body.set_text(*values.body);
        // Plain text is the starting point, so the format of the earlier body does not carry over;
        // a content-type header then decides, and with several of them the last one wins.
        tab.raw_format = RawBodyFormat::Text;
        for (const auto& row : values.headers)
            if (text::iequals_ascii(row.key, "content-type")) tab.raw_format = raw_format_of(row.value);
    }
    if (values.auth) tab.auth = *values.auth;
    // The import can only switch verification off; a command without the insecure option leaves
    // the tab's setting as it is.
    if (values.insecure) tab.config.tls.verify_ssl = false;
    if (values.multipart) {
        tab.body_mode = BodyEditorMode::Multipart;
        tab.multipart = *values.multipart;
    }
}

// The pane is a separate value holding three of the tab's fields: changes made to it reach the tab
// only through `store_curl_pane`.
views::http_request_view::CurlImportPane curl_pane_of(const RequestTab& tab) { return views::http_request_view::CurlImportPane{tab.side_panel_open, tab.curl_mode, tab.curl_text}; }

void store_curl_pane(RequestTab& tab, const views::http_request_view::CurlImportPane& pane) {
    tab.side_panel_open = pane.code_panel_open;
    tab.curl_mode = pane.curl_import_open;
    tab.curl_text = pane.curl_text;
}

// Returns false only when the step says to keep the text as a URL, which leaves the request fields
// to the caller; the pane is stored in every case.
bool apply_curl_step(RequestTab& tab, views::http_request_view::CurlImportPane& pane, views::http_request_view::CurlImportStep step) {
    if (auto* import = std::get_if<views::http_request_view::CurlImport>(&step)) {
        apply_curl_values(tab, import->values);
        // Comes before the pane is stored, so that the state it leaves in the pane is what the tab
        // receives.
        finish_curl_import(pane);
        store_curl_pane(tab, pane);
        return true;
    }
    store_curl_pane(tab, pane);
    return !std::holds_alternative<views::http_request_view::CurlKeepAsUrl>(step);
}

}  // namespace corvane_client::ui::handlers::http_request

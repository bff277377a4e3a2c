/*
 * Turns curl command text into a CurlImportStep for the caller to act on; the tab's editors are
 * not touched here. Text from the URL input or the pane's box is parsed and passed to parsed_step,
 * which picks between editor values and a list of files. A confirmed parse comes back through
 * curl_import_parsed instead. The box text ties the two stages together, so it has to stay
 * unchanged between them.
 */
#include "ui/views/http_request_view/curl_import.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::ui::views::http_request_view {

static constexpr std::string_view kLogTarget = "corvane_client::ui::views::http_request_view";

CurlEditorValues curl_editor_values(const import_::CurlCommand& command) {
    auto draft = import_::curl_command_to_draft(command);
    CurlEditorValues values;
    values.url = draft.url;
    values.method = command.method;
    // Read from the draft's URL, so the rows agree with the URL stored above.
    for (auto& [name, value] : url::query_params_from_url(draft.url)) values.params.emplace_back(name, value);
    for (std::size_t i = 0; i < draft.headers.size(); ++i)
        values.headers.push_back({draft.headers[i].key, draft.headers[i].value, i, false});
    // -u without a password keeps the tab's auth (curl would ask for it).
    const bool credentials = command.bearer_token || (command.user && command.password);
    // Storing a None would overwrite the tab's auth, so the field stays unset instead.
    if (credentials && !std::holds_alternative<models::Auth::None>(draft.auth.value)) values.auth = draft.auth;
    values.insecure = command.insecure;
    if (const auto* multipart = std::get_if<models::DraftBody::Multipart>(&draft.body.value)) {
        models::MultipartRowList rows;
        models::rebuild_multipart_rows(rows, multipart->fields);
        values.multipart = std::move(rows);
    } else if (const auto* raw = std::get_if<models::DraftBody::Raw>(&draft.body.value)) {
        values.body = raw->text;
    }
    return values;
}

// Emptying the box also makes a late parse result for the old text fail the comparison in
// curl_import_parsed.
void finish_curl_import(CurlImportPane& pane) {
    pane.curl_import_open = false;
    pane.curl_text.clear();
}

bool looks_like_curl_command(std::string_view text) {
    const auto t = text::trim_start(text);
    // The space is part of the match: "  curl -I x" passes, while "curl" alone, "curly x" and
    // "CURL x" do not.
    return t.size() >= 5 && t.substr(0, 5) == "curl ";
}

namespace {

// A parsed command without files to confirm is imported; one with files
// waits for the confirmation.
CurlImportStep parsed_step(const import_::CurlCommand& command) {
    auto files = import_::curl_files_to_confirm(command);
    if (!files.empty()) return CurlConfirmFiles{std::move(files)};
    return CurlImport{curl_editor_values(command)};
}

}  // namespace

CurlImportStep curl_pasted_into_url(CurlImportPane& pane, std::string_view text) {
    auto parsed = import_::parse_curl_command(text, false);
    if (!parsed) return CurlKeepAsUrl{};
    auto step = parsed_step(*parsed);
    if (std::holds_alternative<CurlConfirmFiles>(step)) {
        pane.code_panel_open = true;
        pane.curl_import_open = true;
        // curl_import_parsed compares against this text, so the confirmed result is accepted only
        // while the box still holds it.
        pane.curl_text = std::string(text);
    }
    return step;
}

void toggle_curl_import(CurlImportPane& pane) {
    pane.curl_import_open = !pane.curl_import_open;
    if (!pane.curl_import_open) return;
    pane.curl_text.clear();
    pane.code_panel_open = true;
}

CurlImportStep import_curl(const CurlImportPane& pane) {
    auto parsed = import_::parse_curl_command(pane.curl_text, false);
    // The box keeps its text on failure, so the command can be corrected and tried again.
    if (!parsed) {
        LOG_ERROR("Failed to parse cURL: {}", parsed.error().to_string());
        return CurlNothing{};
    }
    auto step = parsed_step(*parsed);
    if (const auto* confirm = std::get_if<CurlConfirmFiles>(&step))
        LOG_INFO("cURL import blocked: references {} local file(s)", confirm->files.size());
    return step;
}

CurlImportStep curl_import_parsed(const CurlImportPane& pane, std::string_view text,
                                  const AppResult<import_::CurlCommand>& result) {
    if (text != pane.curl_text) {
        LOG_DEBUG("Discarding cURL import result for a changed panel");
        return CurlNothing{};
    }
    if (!result) {
        LOG_ERROR("Failed to parse cURL: {}", result.error().to_string());
        return CurlNothing{};
    }
    // parsed_step is skipped: a command that still lists its files would ask for confirmation
    // again instead of being imported.
    return CurlImport{curl_editor_values(*result)};
}

}  // namespace corvane_client::ui::views::http_request_view

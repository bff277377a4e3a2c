/*
 * Builds an HttpRequest from a RequestDraft in a fixed order: query rows go into the URL, then
 * come header rows, auth and body, and last the Content-Type, which depends on the body and on the
 * headers gathered so far. Texts are resolved into copies against one VariableContext, so the
 * draft itself stays as it was. Form and multipart bodies are read through cursors that refer to
 * the draft's lists and resolve one entry per call. lost_secret_in_draft walks the same draft but
 * only looks for lost secrets and resolves nothing. The query and auth helpers also work alone, on
 * texts that the caller has already resolved where needed.
 */
#include "models/assembly.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/redact.hpp"
#include "models/sent_content_type.hpp"

namespace corvane_client::models {

namespace {

// A row fails when it holds the redaction marker, or is secret and empty.
bool fails_secret_check(const KeyValueRow& row, const std::string& resolved_value) {
    // The test looks at the resolved value, so a secret row whose placeholder fills to an empty
    // text fails as well. The marker check applies to rows that are not secret too.
    return resolved_value == redact::kRedacted || (row.secret && resolved_value.empty());
}

void resolve_in_place(const VariableContext& ctx, std::string& s) { s = resolve_placeholders(ctx, s); }

// Overwrites the texts of the given auth, so the caller passes a copy of the draft's. It has to
// run before apply_auth, which compares and sends the API key name as it finds it.
void resolve_auth(const VariableContext& ctx, Auth& auth) {
    for_each_auth_text(auth, [&](std::string& s) { resolve_in_place(ctx, s); });
}

}  // namespace

std::optional<std::pair<std::string, std::string>> auth_header(const Auth& auth) {
    using Header = std::pair<std::string, std::string>;
    // The chain picks by kind first, so a kind with nothing to send (an empty token, say) falls to
    // the nullopt at the end.
    if (const auto* bearer = auth.get<Auth::BearerToken>()) {
        if (!bearer->token.empty()) return Header{"Authorization", "Bearer " + bearer->token};
    } else if (const auto* basic = auth.get<Auth::Basic>()) {
        // One filled half is enough: a user name with an empty password still gives a header.
        if (!basic->user.empty() || !basic->pass.empty())
            return Header{"Authorization", "Basic " + base64::basic_credentials(basic->user, basic->pass)};
    } else if (const auto* key = auth.get<Auth::ApiKey>()) {
        // A key meant for the query gives no header; apply_auth puts that one into the URL.
        if (!key->key.empty() && key->location == ApiKeyLocation::Header) return Header{key->key, key->value};
    } else if (const auto* oauth = auth.get<Auth::OAuth2>()) {
        if (!(*oauth->config).access_token.empty())
            return Header{"Authorization", "Bearer " + (*oauth->config).access_token};
    }
    return std::nullopt;
}

void apply_auth(const Auth& auth, std::string& url, HeaderList& headers) {
    // The query case returns even when the key has no name, and the header list is left alone.
    if (const auto* key = auth.get<Auth::ApiKey>(); key && key->location == ApiKeyLocation::Query) {
        if (!key->key.empty()) url::append_query_param(url, key->key, key->value);
        return;
    }
    auto header = auth_header(auth);
    // With no header to send, an Authorization header already in the list stays.
    if (!header) return;
    // One header of the name goes out (Authorization is no list header).
    std::erase_if(headers, [&](const auto& h) { return text::iequals_ascii(h.first, header->first); });
    // Added after the erase, which would otherwise remove it along with the others of its name.
    headers.push_back(std::move(*header));
}

namespace {

// Names and values are encoded alike, so the flag is ignored; it is there to match
// QueryPieceEncoder.
std::string percent_encode_piece(std::string_view text, bool) { return url::percent_encode(text); }

}  // namespace

bool is_json_document_text(std::string_view body) {
    const std::string_view rest = text::trim_start(body);
    // Bare JSON scalars such as 42 or "x" are valid JSON but do not count here. The check also
    // spares ordinary text a full parse.
    if (rest.empty() || (rest.front() != '{' && rest.front() != '[')) return false;
    return nlohmann::json::accept(body);
}

// None maps to text/plain, the one declared type that sent_raw_content_type may turn into JSON.
std::string_view saved_body_content_type(BodyType type) {
    return type == BodyType::None ? "text/plain" : body_type_media_type(type);
}

json::JResult<DraftBody> saved_draft_body(BodyType type, std::optional<std::string> body) {
    switch (type) {
    case BodyType::FormUrlencoded:
        return DraftBody(DraftBody::FormUrlencoded{url::form_urlencoded_parse(body.value_or(""))});
    case BodyType::Multipart: {
        // Only a missing body means no fields; an empty text that is present still goes to the
        // parser.
        if (!body) return DraftBody(DraftBody::Multipart{});
        auto fields = parse_multipart_fields_json(*body);
        if (!fields) return json::fail(std::move(fields).error());
        return DraftBody(DraftBody::Multipart{std::move(*fields)});
    }
    // Takes the remaining kinds, None included. A missing body stays nullopt, which assembly sends
    // as no body, while an empty text is sent as an empty body.
    default: return DraftBody(DraftBody::Raw{std::move(body), std::string(saved_body_content_type(type))});
    }
}

// Only the exact text "text/plain" is changed: with it, the body {"a":1} goes out as
// application/json and hello stays text/plain. The result may be a view of `declared`, so it must
// not outlive that text.
std::string_view sent_raw_content_type(std::string_view declared, std::string_view body) {
    return declared == "text/plain" && is_json_document_text(body) ? "application/json" : declared;
}

std::string url_with_query_rows(std::string_view url_text, const std::vector<QueryPairForms>& rows,
                                const VariableContext* ctx, QueryPieceEncoder encode) {
    // The URL's own pairs: a value is filled in its place, never split again.
    std::vector<QueryPairForms> carried;
    // Both forms of each pair are kept for matching only and are never written back to the URL.
    // Without a context the filled form is a copy of the written one.
    for (const auto& [name, value] : url::written_query_params_from_url(url_text)) {
        std::pair written{url::form_decode(name), url::form_decode(value)};
        auto filled = ctx ? std::pair{url::form_decode(resolve_placeholders(*ctx, name)),
                                      url::form_decode(resolve_placeholders(*ctx, value))}
                          : written;
        carried.push_back({std::move(written), std::move(filled)});
    }
    // The URL is filled as a whole and keeps its own spelling; the rows left over are added behind
    // it.
    std::string out = ctx ? resolve_placeholders(*ctx, url_text) : std::string(url_text);
    for (const QueryPairForms& row : rows) {
        if (row.written.first.empty()) continue;
        const auto same = std::find_if(carried.begin(), carried.end(), [&](const QueryPairForms& pair) {
            return pair.written == row.written || pair.filled == row.filled;
        });
        // A matched pair is used up, so repeats are counted. With a=1 twice in the URL and three
        // rows a=1, the first two rows each take a pair and the third is appended.
        if (same != carried.end())
            carried.erase(same);
        else
            url::append_query_text(out, encode(row.filled.first, true) + "=" + encode(row.filled.second, false));
    }
    return out;
}

void append_query_rows(std::string& url_text, const std::vector<std::pair<std::string, std::string>>& rows,
                       QueryPieceEncoder encode) {
    std::vector<QueryPairForms> forms;
    // Written and filled form are the same here, and the null context below leaves the URL text
    // unresolved.
    for (const auto& row : rows) forms.push_back({row, row});
    url_text = url_with_query_rows(url_text, forms, nullptr, encode);
}

std::optional<std::pair<std::string, std::string>> next_resolved_form_pair(FormPairCursor& cursor) {
    while (cursor.pos < cursor.pairs.size()) {
        // The position moves on before the name is checked, so a skipped entry is not seen again,
        // and calls after the end keep returning none.
        const auto& [name, value] = cursor.pairs[cursor.pos++];
        if (name.empty()) continue;
        return std::pair{resolve_placeholders(cursor.ctx, name), resolve_placeholders(cursor.ctx, value)};
    }
    return std::nullopt;
}

std::optional<MultipartField> next_resolved_multipart_field(MultipartFieldCursor& cursor) {
    while (cursor.pos < cursor.fields.size()) {
        const MultipartField& field = cursor.fields[cursor.pos++];
        if (field.name.empty()) continue;
        // The value is copied first and then resolved inside the copy, which leaves the draft's
        // field unchanged.
        MultipartField out{resolve_placeholders(cursor.ctx, field.name), field.value};
        if (auto* text = std::get_if<MultipartValue::Text>(&out.value.value)) {
            resolve_in_place(cursor.ctx, text->text);
        } else {
            // std::get throws for any other alternative, so a new kind of value needs its own
            // branch here and in lost_secret_in_draft.
            auto& file = std::get<MultipartValue::File>(out.value.value);
            resolve_in_place(cursor.ctx, file.path);
            if (file.filename) resolve_in_place(cursor.ctx, *file.filename);
        }
        return out;
    }
    return std::nullopt;
}

AppResult<HttpRequest> assemble_http_request(const RequestDraft& draft, const VariableContext& ctx, bool for_send) {
    HttpRequest out;

    // URL and parameter rows (a row the URL already carries is not added again).
    std::vector<QueryPairForms> rows;
    for (const KeyValueRow& row : draft.params) {
        if (row.key.empty()) continue;
        std::string key = resolve_placeholders(ctx, row.key);
        std::string value = resolve_placeholders(ctx, row.value);
        // Only sending insists on a value; otherwise the row passes with whatever it holds. The
        // message quotes the key as written, not as resolved.
        if (for_send && fails_secret_check(row, value))
            return err(AppError::validation(fmt::format("Enter a value for query parameter '{}'", row.key)));
        // The written form is kept beside the filled one because url_with_query_rows accepts a
        // match on either.
        rows.push_back({{row.key, row.value}, {std::move(key), std::move(value)}});
    }
    out.url = url_with_query_rows(text::trim(draft.url), rows, &ctx, percent_encode_piece);

    // Copied before the header loop, which adds to secret_header_names; a later copy would wipe
    // those names out.
    out.config = draft.config;
    for (const KeyValueRow& row : draft.headers) {
        if (row.key.empty()) continue;
        std::string name = resolve_placeholders(ctx, row.key);
        std::string value = resolve_placeholders(ctx, row.value);
        if (for_send && fails_secret_check(row, value))
            return err(AppError::validation(fmt::format("Enter a value for header '{}'", row.key)));
        // The resolved name is recorded, since that is the one sent. This must come before the
        // next line moves it away.
        if (row.secret) out.config.secret_header_names.push_back(name);
        out.headers.emplace_back(std::move(name), std::move(value));
    }

    if (for_send) {
        // Applied after the rows, so the header of the auth replaces a row of the same name and an
        // API key in the query lands behind the parameter rows.
        Auth auth = draft.auth;
        resolve_auth(ctx, auth);
        apply_auth(auth, out.url, out.headers);
        out.auth = std::move(auth);
    } else {
        out.auth = Auth{};
    }

    std::optional<std::string> content_type;
    if (const auto* form = std::get_if<DraftBody::FormUrlencoded>(&draft.body.value)) {
        FormPairCursor cursor{form->pairs, ctx};
        std::string body;
        bool any = false;
        while (auto pair = next_resolved_form_pair(cursor)) {
            if (any) body += '&';
            body += url::percent_encode(pair->first);
            body += '=';
            body += url::percent_encode(pair->second);
            any = true;
        }
        // A form without a named pair sends no body and no Content-Type. The pairs (a, 1), (empty,
        // x), (b, empty) give a=1&b=.
        if (any) {
            out.body = std::move(body);
            content_type = "application/x-www-form-urlencoded";
        }
    } else if (const auto* multipart = std::get_if<DraftBody::Multipart>(&draft.body.value)) {
        // No content type is set for multipart, so the step below adds no header for it.
        MultipartFieldCursor cursor{multipart->fields, ctx};
        while (auto field = next_resolved_multipart_field(cursor)) out.multipart_fields.push_back(std::move(*field));
    } else {
        const auto& raw = std::get<DraftBody::Raw>(draft.body.value);
        if (raw.text) {
            out.body = resolve_placeholders(ctx, *raw.text);
            // Judged on the resolved text, so a placeholder that brings in a JSON object counts as
            // JSON.
            content_type = std::string(sent_raw_content_type(raw.content_type, *out.body));
        }
    }

    // A Content-Type already in the list, in any letter case, wins over the one picked from the
    // body.
    if (content_type) {
        const bool has = std::any_of(out.headers.begin(), out.headers.end(),
                                     [](const auto& h) { return text::iequals_ascii(h.first, "content-type"); });
        if (!has) out.headers.emplace_back("Content-Type", std::move(*content_type));
    }

    out.method = parse_http_method(draft.method);
    return out;
}

std::optional<std::string> lost_secret_in_draft(const RequestDraft& draft, const VariableContext& ctx) {
    if (ctx.lost_secrets.empty()) return std::nullopt;
    std::optional<std::string> found;
    // Once a name is found, later calls do nothing. The order of the calls below therefore decides
    // which lost secret is reported: URL, parameters, headers, auth, then body.
    const auto check = [&](std::string_view text) {
        if (!found) found = lost_secret_in(ctx, text);
    };
    check(draft.url);
    for (const auto* rows : {&draft.params, &draft.headers})
        for (const KeyValueRow& row : *rows) {
            // Rows without a name are not sent by assembly, so they cannot hold a request back.
            if (row.key.empty()) continue;
            check(row.key);
            check(row.value);
        }
    for_each_auth_text(draft.auth, check);
    if (const auto* form = std::get_if<DraftBody::FormUrlencoded>(&draft.body.value)) {
        for (const auto& [name, value] : form->pairs) {
            check(name);
            check(value);
        }
    } else if (const auto* multipart = std::get_if<DraftBody::Multipart>(&draft.body.value)) {
        for (const MultipartField& field : multipart->fields) {
            check(field.name);
            if (const auto* text = std::get_if<MultipartValue::Text>(&field.value.value)) {
                check(text->text);
            } else {
                const auto& file = std::get<MultipartValue::File>(field.value.value);
                check(file.path);
                if (file.filename) check(*file.filename);
            }
        }
    } else if (const auto& raw = std::get<DraftBody::Raw>(draft.body.value); raw.text) {
        check(*raw.text);
    }
    return found;
}

}  // namespace corvane_client::models

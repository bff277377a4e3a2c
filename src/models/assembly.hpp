// Turning a request as edited (a draft) into the request as sent.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/app_error.hpp"
#include "models/auth.hpp"
#include "models/request.hpp"
#include "models/request_config.hpp"
#include "models/variables.hpp"

namespace corvane_client::models {

struct KeyValueRow {
    std::string key;
    std::string value;
    bool secret = false;
    bool operator==(const KeyValueRow&) const = default;
};

struct DraftBody {
    struct Raw {
        std::optional<std::string> text;
        std::string content_type;
        bool operator==(const Raw&) const = default;
    };
    struct FormUrlencoded {
        std::vector<std::pair<std::string, std::string>> pairs;
        bool operator==(const FormUrlencoded&) const = default;
    };
    struct Multipart {
        std::vector<MultipartField> fields;
        bool operator==(const Multipart&) const = default;
    };
    std::variant<Raw, FormUrlencoded, Multipart> value;

    DraftBody() = default;
    DraftBody(Raw r) : value(std::move(r)) {}
    DraftBody(FormUrlencoded f) : value(std::move(f)) {}
    DraftBody(Multipart m) : value(std::move(m)) {}
    bool operator==(const DraftBody&) const = default;
};

// The request as the user wrote it: placeholders, parameter rows, secret
// markers and auth still unapplied. (The request's scripts travel beside
// it on the send road; assembly does not read them.)
struct RequestDraft {
    std::string url;
    std::string method;
    std::vector<KeyValueRow> headers;
    std::vector<KeyValueRow> params;
    RequestConfig config;
    DraftBody body;
    Auth auth;
    bool operator==(const RequestDraft&) const = default;
};

// The body of a saved request as a draft holds it: a form body's pairs, a
// multipart body's fields (none without a body), any other body its text
// with the media type its kind is saved with. Fails only on a multipart
// body that does not read.
json::JResult<DraftBody> saved_draft_body(BodyType type, std::optional<std::string> body);

// Resolves placeholders, moves parameter rows into the URL, checks secret
// rows and applies the auth (both only with `for_send`), encodes form
// bodies and picks the Content-Type. Fails with Validation
// "Enter a value for query parameter '{}'" or "Enter a value for header '{}'".
AppResult<HttpRequest> assemble_http_request(const RequestDraft& draft, const VariableContext& ctx, bool for_send);

// Calls `f` with every text of the auth that placeholders may fill.
template <class A, class F>
void for_each_auth_text(A& auth, F&& f) {
    if (auto* b = auth.template get<Auth::BearerToken>()) {
        f(b->token);
    } else if (auto* basic = auth.template get<Auth::Basic>()) {
        f(basic->user);
        f(basic->pass);
    } else if (auto* d = auth.template get<Auth::Digest>()) {
        f(d->user);
        f(d->pass);
    } else if (auto* k = auth.template get<Auth::ApiKey>()) {
        f(k->key);
        f(k->value);
    } else if (auto* o = auth.template get<Auth::OAuth2>()) {
        auto& c = *o->config;
        for (auto* s : {&c.auth_url, &c.token_url, &c.device_auth_url, &c.client_id, &c.client_secret, &c.scopes,
                        &c.redirect_uri, &c.access_token, &c.refresh_token})
            f(*s);
    }
}

// The first secret variable the store lost (VariableContext::lost_secrets)
// that the draft's URL, parameter or header rows, auth or body use: such a
// request is not sent.
std::optional<std::string> lost_secret_in_draft(const RequestDraft& draft, const VariableContext& ctx);

// The header that a resolved auth sends, or none: Bearer, Basic and OAuth2
// (with a token) an Authorization header, an API key in a header its own.
// Digest answers a challenge in the HTTP engine and has none here.
std::optional<std::pair<std::string, std::string>> auth_header(const Auth& auth);
// Adds what a resolved auth puts on the wire: its header, which takes the
// place of every header of that name already in the list (letter case
// aside), or an API key in the query as one more query parameter.
void apply_auth(const Auth& auth, std::string& url, HeaderList& headers);

// A query pair, decoded, as written and with its placeholders filled.
struct QueryPairForms {
    std::pair<std::string, std::string> written, filled;
};

// A URL text with its placeholders filled (when a context is given) and the
// query rows its query does not carry already appended, each written as
// encode(name, true) "=" encode(value, false) before any fragment. A row
// stands for a pair of the URL's query when the two are equal as written or
// once filled (the URL's pair filled piece by piece, so a value that brings
// '&' or '+' still stands for its row), both decoded; each pair of the URL
// stands for one row. Rows without a name are left out. Sending does this
// with url::percent_encode for both.
using QueryPieceEncoder = std::string (*)(std::string_view text, bool is_name);
std::string url_with_query_rows(std::string_view url_text, const std::vector<QueryPairForms>& rows,
                                const VariableContext* ctx, QueryPieceEncoder encode);
// The same for rows and a URL without placeholders to fill.
void append_query_rows(std::string& url_text, const std::vector<std::pair<std::string, std::string>>& rows,
                       QueryPieceEncoder encode);

// A text that is one JSON object or array (leading white space allowed):
// a text/plain body of that form is sent as application/json.
bool is_json_document_text(std::string_view body);

// Iterator steps over a form body and a multipart body: each yields the
// next entry whose name is not empty, resolved, or none at the end.
struct FormPairCursor {
    const std::vector<std::pair<std::string, std::string>>& pairs;
    const VariableContext& ctx;
    std::size_t pos = 0;
};
std::optional<std::pair<std::string, std::string>> next_resolved_form_pair(FormPairCursor& cursor);

struct MultipartFieldCursor {
    const std::vector<MultipartField>& fields;
    const VariableContext& ctx;
    std::size_t pos = 0;
};
std::optional<MultipartField> next_resolved_multipart_field(MultipartFieldCursor& cursor);

}  // namespace corvane_client::models

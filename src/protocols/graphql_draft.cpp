/*
 * Turns an edited GraphQL draft into an operation and then into an HTTP POST. Placeholders are
 * filled in the draft itself by a separate step, which the builders do not perform, so a caller
 * must substitute first. Substitution and the search for lost variables walk the same set of
 * texts, which keeps them in agreement about where a variable can appear. Sending checks the draft
 * strictly, while saving accepts an unfinished one.
 */
#include "protocols/graphql_draft.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "models/assembly.hpp"
#include "models/lookups.hpp"
#include "protocols/graphql_introspection.hpp"
#include "protocols/graphql_query_check.hpp"

namespace corvane_client::protocols::graphql {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty search text would match at every position and the loop would not end.
    if (from.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Searching resumes after the inserted text, so a value that contains its own placeholder
        // is not expanded again.
        pos += to.size();
    }
}

// Every text a placeholder may stand in: the endpoint, the query, the
// variables, the operation name, header values and the auth's texts.
template <class F>
void for_each_draft_text(GraphQLDraft& draft, F&& f) {
    // A new draft field that may hold placeholders belongs here, or it would be neither
    // substituted nor searched for lost variables. The order also decides which lost variable is
    // reported first.
    f(draft.endpoint);
    f(draft.query);
    f(draft.variables);
    f(draft.operation_name);
    for (auto& row : draft.headers) f(row.value);
    models::for_each_auth_text(draft.auth, f);
}

// Header rows, content type and authorization around a ready body.
models::HttpRequest assemble_post(const GraphQLDraft& draft, const GraphQLRequest& operation) {
    models::HttpRequest r;
    r.method = models::HttpMethod(models::HttpMethod::Kind::Post);
    r.url = draft.endpoint;
    for (const auto& row : draft.headers)
        if (!row.key.empty()) r.headers.emplace_back(row.key, row.value);
    // The default is added only when the draft's own rows name no content type, so a user's choice
    // stands.
    if (!models::find_content_type_pair(r.headers)) r.headers.emplace_back("Content-Type", "application/json");
    // Auth works on the URL and the header list, so it comes after both are filled.
    models::apply_auth(draft.auth, r.url, r.headers);
    auto body = graphql_request_to_json(operation);
    r.body = body ? std::move(*body) : std::string();
    r.config = draft.config;
    r.auth = draft.auth;
    return r;
}

}  // namespace

void substitute_graphql_placeholders(GraphQLDraft& draft,
                                     const std::vector<std::pair<std::string, std::string>>& variables) {
    // Variables are applied one after another to text that earlier ones have already changed, so
    // order matters. With a = "{{b}}" and b = "1", the list a, b turns "{{a}}" into "1", while b,
    // a leaves "{{b}}". Names must match exactly, with no spaces inside the braces.
    for (const auto& [name, value] : variables) {
        const std::string placeholder = "{{" + name + "}}";
        for_each_draft_text(draft, [&](std::string& t) { replace_all(t, placeholder, value); });
    }
}

// The draft and the variables are taken by value because both are overwritten as scratch copies.
// Variables that are not lost keep their real values, so a lost one reached through another
// variable's value can be found too.
std::optional<std::string> lost_variable_in_graphql_draft(GraphQLDraft draft,
                                                          std::vector<std::pair<std::string, std::string>> variables,
                                                          const std::vector<std::string>& lost) {
    // Each lost variable stands for a mark no typed text holds, which the
    // substitution carries wherever the variable would have gone.
    constexpr char kMark = '\x1f';
    bool any = false;
    for (auto& [name, value] : variables)
        if (std::find(lost.begin(), lost.end(), name) != lost.end()) {
            value = std::string(1, kMark) + name + kMark;
            any = true;
        }
    if (!any) return std::nullopt;
    substitute_graphql_placeholders(draft, variables);
    std::optional<std::string> found;
    // Keeps the first hit only. For a lost "token" in "Bearer {{token}}", the marks end up at 7
    // and 13, and the 5 characters from 8 on are the name.
    const auto look = [&](std::string& t) {
        if (found) return;
        const auto start = t.find(kMark);
        if (start == std::string::npos) return;
        const auto end = t.find(kMark, start + 1);
        if (end != std::string::npos) found = t.substr(start + 1, end - start - 1);
    };
    for_each_draft_text(draft, look);
    return found;
}

// The query is checked before the variables are parsed, so its error is the one reported when both
// are bad. Blank variables and a blank operation name are left unset rather than sent as empty
// text.
AppResult<GraphQLRequest> build_graphql_request(const GraphQLDraft& draft) {
    if (auto checked = validate_graphql_query(draft.query); !checked) return err(checked.error());
    GraphQLRequest out;
    out.query = draft.query;
    if (!text::is_blank(draft.variables)) {
        auto parsed = parse_graphql_variables(draft.variables);
        if (!parsed) return err(std::move(parsed).error());
        out.variables = std::move(*parsed);
    }
    if (!text::is_blank(draft.operation_name)) out.operation_name = draft.operation_name;
    return out;
}

AppResult<models::HttpRequest> build_graphql_http_request(const GraphQLDraft& draft) {
    auto operation = build_graphql_request(draft);
    if (!operation) return err(std::move(operation).error());
    return assemble_post(draft, *operation);
}

// The draft gives only its endpoint, headers, auth and config here. Its query and variables are
// not looked at, so the schema can be requested while they are still invalid.
models::HttpRequest build_graphql_introspection_request(const GraphQLDraft& draft) {
    return assemble_post(draft, GraphQLRequest{std::string(INTROSPECTION_QUERY), std::nullopt, std::nullopt});
}

GraphQLRequest graphql_request_for_saving(const GraphQLDraft& draft) {
    GraphQLRequest out;
    out.query = draft.query;
    if (!text::is_blank(draft.variables)) {
        // Variables that do not parse are dropped instead of failing the save, and the query is
        // stored unchecked.
        if (auto parsed = parse_graphql_variables(draft.variables)) out.variables = std::move(*parsed);
    }
    if (!text::is_blank(draft.operation_name)) out.operation_name = draft.operation_name;
    return out;
}

}  // namespace corvane_client::protocols::graphql

/*
 * Gathers what must be hidden when a request is shown: it passes header pairs to the redact
 * functions with the names this request marks as secret, and lists the secret texts of its proxy
 * settings.
 */
#include "models/request_secrets.hpp"

#include "common/base64.hpp"

namespace corvane_client::models {

std::vector<redact::HeaderPair> redact_header_pairs(std::span<const redact::HeaderPair> pairs,
                                                    const HttpRequest& request, std::span<const std::string> secrets) {
    // Views the key name inside request.auth, which outlives the call; it stays unset for other
    // kinds of auth.
    std::optional<std::string_view> api_key_name;
    if (request.auth) {
        if (const auto* api_key = request.auth->get<Auth::ApiKey>()) api_key_name = api_key->key;
    }
    return redact::redact_header_pairs(pairs, request.config.secret_header_names, api_key_name, secrets);
}

std::vector<std::string> proxy_secret_values(const RequestConfig& config) {
    std::vector<std::string> out;
    // An empty password is skipped, as an empty text gives nothing to search for.
    if (config.proxy && config.proxy->auth && !config.proxy->auth->password.empty()) {
        const auto& auth = *config.proxy->auth;
        out.push_back(auth.password);
        // The Proxy-Authorization header carries it in this form.
        out.push_back(base64::basic_credentials(auth.username, auth.password));
    }
    if (config.proxy_url) {
        auto found = redact::proxy_address_secrets(*config.proxy_url);
        out.insert(out.end(), found.begin(), found.end());
    }
    // Both addresses are searched, so the same secret can appear twice in the result.
    if (config.proxy) {
        auto found = redact::proxy_address_secrets(config.proxy->url);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

}  // namespace corvane_client::models

/*
 * Turns the two stored auth columns into an Auth value. The text is tried as JSON first, and only
 * when that fails does the column's type choose how to read it as a legacy string. The legacy
 * forms with two parts share one split at the first colon, and the API key form then looks for a
 * location at the end.
 */
#include "persistence/stored_auth.hpp"

#include <string_view>

namespace corvane_client::persistence {

namespace {

struct Split {
    std::string before;
    std::string after;
};

// Later colons stay in the second part: "user:pa:ss" gives "user" and "pa:ss". Text without a
// colon gives nothing.
std::optional<Split> split_first_colon(std::string_view text) {
    auto pos = text.find(':');
    if (pos == std::string_view::npos) return std::nullopt;
    return Split{std::string(text.substr(0, pos)), std::string(text.substr(pos + 1))};
}

// Legacy "key:value[:header|:query]".
std::optional<models::Auth> legacy_api_key(std::string_view text) {
    auto parts = split_first_colon(text);
    if (!parts) return std::nullopt;
    models::Auth::ApiKey key{std::move(parts->before), std::move(parts->after), models::ApiKeyLocation::Header};
    // Only an exact "header" or "query" after the last colon is a location. "X-Key:ab:cd:query"
    // gives the value "ab:cd" sent in the query, while "X-Key:ab:cd" keeps "ab:cd" whole and
    // defaults to the header.
    if (auto last = key.value.rfind(':'); last != std::string::npos) {
        std::string_view suffix = std::string_view(key.value).substr(last + 1);
        if (suffix == "header" || suffix == "query") {
            // The suffix is a view into key.value, so it must be read before the resize cuts it
            // off.
            key.location = suffix == "query" ? models::ApiKeyLocation::Query : models::ApiKeyLocation::Header;
            key.value.resize(last);
        }
    }
    return models::Auth(std::move(key));
}

}  // namespace

std::optional<models::Auth> parse_stored_auth(models::AuthType type, const std::optional<std::string>& auth_data) {
    if (!auth_data) return std::nullopt;
    const std::string& text = *auth_data;
    if (auto parsed = models::parse_auth_json(text)) return std::move(*parsed);

    switch (type) {
        case models::AuthType::None:
            return models::Auth(models::Auth::None{});
        case models::AuthType::Bearer:
            return models::Auth(models::Auth::BearerToken{text});
        case models::AuthType::Basic:
        case models::AuthType::Digest: {
            auto parts = split_first_colon(text);
            if (!parts) return std::nullopt;
            if (type == models::AuthType::Basic) return models::Auth(models::Auth::Basic{parts->before, parts->after});
            return models::Auth(models::Auth::Digest{parts->before, parts->after});
        }
        case models::AuthType::ApiKey:
            return legacy_api_key(text);
        case models::AuthType::Oauth2: {
            models::OAuth2Config config;
            // Legacy text holds just the access token; the other OAuth2 fields keep their
            // defaults.
            config.access_token = text;
            return models::Auth(models::Auth::OAuth2{models::Box<models::OAuth2Config>(std::move(config))});
        }
    }
    return std::nullopt;
}

}  // namespace corvane_client::persistence

// Redaction that needs the request model: the secrets of a request's
// network settings and the header lists of a request or of its response.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/redact.hpp"
#include "models/request.hpp"

namespace corvane_client::models {

// The proxy password and its Basic form (user name, colon, password in
// Base64, as the Proxy-Authorization header carries it), then the same of
// proxy_url and of the proxy's URL (each read as the engine reads a proxy
// address: "user:pw@proxy:3128" is an HTTP proxy's).
std::vector<std::string> proxy_secret_values(const RequestConfig& config);

// redact::redact_header_pairs for the headers of a request or of its
// response: the secret names come from the request's config, the key from
// its ApiKey auth (wherever that key is sent).
std::vector<redact::HeaderPair> redact_header_pairs(std::span<const redact::HeaderPair> pairs,
                                                    const HttpRequest& request, std::span<const std::string> secrets);

}  // namespace corvane_client::models

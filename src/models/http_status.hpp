// The reason phrases of HTTP status codes: the text a status line carries
// after the code (RFC 9110 §15). The response header line, the
// history details, the GraphQL status badge and the HAR export's
// "statusText" all read them here.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane_client::models {

// The reason phrase of the eighteen codes this program names (200, 201,
// 204, 301, 302, 304, 400, 401, 403, 404, 405, 408, 409, 422, 429, 500, 502,
// 503); empty for every other code.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace corvane_client::models

// The Content-Type a body goes out with when no header names one.
#pragma once

#include <string_view>

#include "models/request.hpp"

namespace corvane_client::models {

// A saved body of this kind: the kind's media type, "text/plain" for None
// (sent as text).
std::string_view saved_body_content_type(BodyType type);

// A raw body declared as `declared`: a text/plain body that is one JSON
// object or array goes out as application/json.
std::string_view sent_raw_content_type(std::string_view declared, std::string_view body);

}  // namespace corvane_client::models

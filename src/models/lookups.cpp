/*
 * Finds headers by name and decides which headers to keep when a request is copied, always
 * comparing names without regard to ASCII case. The filters return true for a header that stays.
 */
#include "models/lookups.hpp"

#include "common/text.hpp"

namespace corvane_client::models {

// With duplicate names the first wins. The pointer refers into `headers` and lasts only while that
// list is unchanged.
const std::pair<std::string, std::string>* find_header_ignore_case(const HeaderList& headers, std::string_view name) {
    for (const auto& h : headers)
        if (text::iequals_ascii(h.first, name)) return &h;
    return nullptr;
}

const std::pair<std::string, std::string>* find_content_type_pair(const HeaderList& headers) {
    return find_header_ignore_case(headers, "content-type");
}

// A header with an empty value counts as present.
bool has_user_agent_header(const HeaderList& headers) {
    return find_header_ignore_case(headers, "user-agent") != nullptr;
}

bool is_not_authorization_header(std::string_view name) { return !text::iequals_ascii(name, "authorization"); }

bool is_not_body_header(std::string_view name) {
    for (std::string_view h : {"content-type", "content-length", "content-encoding", "transfer-encoding"})
        if (text::iequals_ascii(name, h)) return false;
    return true;
}

bool is_not_accept_encoding_header(std::string_view name) { return !text::iequals_ascii(name, "accept-encoding"); }

// Narrower than is_not_body_header: "Content-Type" is dropped, but "Content-Encoding" and
// "Transfer-Encoding" stay.
bool is_not_content_length_header(std::string_view name) {
    return !text::iequals_ascii(name, "content-length") && !text::iequals_ascii(name, "content-type");
}

}  // namespace corvane_client::models

#include "models/lookups.hpp"

#include <cstdint>
#include <cstring>

namespace corvane_client::models {

namespace {

constexpr unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

// Lower-cases the ASCII letters of eight bytes at once.
constexpr std::uint64_t lower8(std::uint64_t x) {
    constexpr std::uint64_t k01 = 0x0101010101010101ull;
    constexpr std::uint64_t k80 = 0x8080808080808080ull;
    const std::uint64_t ascii = ~x & k80;  // high bit clear
    const std::uint64_t ge_a = (x & ~k80) + k01 * (0x80 - 'A');
    const std::uint64_t gt_z = (x & ~k80) + k01 * (0x80 - 'Z' - 1);
    const std::uint64_t upper = ascii & ge_a & ~gt_z & k80;
    return x | (upper >> 2);
}

bool equals_ignore_case_same_length(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    if (n >= 16) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y && lower8(x) != lower8(y)) return false;
        }
    }
    for (; i < n; ++i)
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equals_ignore_case_same_length(a.data(), b.data(), a.size());
}

const std::pair<std::string, std::string>* find_header_ignore_case(const HeaderList& headers, std::string_view name) {
    for (const auto& h : headers)
        if (header_name_equals(h.first, name)) return &h;
    return nullptr;
}

const std::pair<std::string, std::string>* find_content_type_pair(const HeaderList& headers) {
    return find_header_ignore_case(headers, "content-type");
}

bool has_user_agent_header(const HeaderList& headers) {
    return find_header_ignore_case(headers, "user-agent") != nullptr;
}

bool is_not_authorization_header(std::string_view name) { return !header_name_equals(name, "authorization"); }

bool is_not_body_header(std::string_view name) {
    for (std::string_view h : {"content-type", "content-length", "content-encoding", "transfer-encoding"})
        if (header_name_equals(name, h)) return false;
    return true;
}

bool is_not_accept_encoding_header(std::string_view name) { return !header_name_equals(name, "accept-encoding"); }

bool is_not_content_length_header(std::string_view name) {
    return !header_name_equals(name, "content-length") && !header_name_equals(name, "content-type");
}

}  // namespace corvane_client::models

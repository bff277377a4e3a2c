// Re-indented JSON written into a buffer that never holds more than
// 500,000 bytes (the display text of a JSON response body).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/app_error.hpp"

namespace corvane_client::models {

class CappedBuffer {
public:
    static constexpr std::size_t kLimit = 500'000;
    // Appends the longest prefix that fits and returns its length.
    std::size_t write(std::string_view bytes);
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

struct CappedJsonWriter {
    CappedBuffer buffer;
    std::string indent = "  ";
};

// Writes the value one member or element per line. Fails with Io "failed to
// write whole buffer" once text finds the buffer full; the buffer then holds
// the first 500,000 bytes of the text.
AppResult<void> serialize_json_capped(const nlohmann::json& value, CappedJsonWriter& writer);

}  // namespace corvane_client::models

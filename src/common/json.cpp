#include "common/json.hpp"

#include <fmt/format.h>

namespace corvane_client::json {

std::string Error::to_string() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace corvane_client::json

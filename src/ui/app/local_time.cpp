/*
 * Turns a text of Unix seconds into a local date and time; when parsing, conversion or formatting
 * fails, the caller gets the input back as it came.
 */
#include "ui/app/local_time.hpp"

#include <charconv>
#include <cstdint>
#include <ctime>

namespace corvane_client::ui::app {

std::string local_time_text(std::string_view unix_seconds, const char* pattern) {
    std::string_view digits = unix_seconds;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // from_chars reads a minus sign itself, so a second sign is refused here: "--5" would
    // otherwise parse as -5 and be negated to 5. Comparing end refuses trailing text such as
    // "12x".
    if (digits.empty() || digits.front() == '-' || digits.front() == '+' || ec != std::errc() ||
        end != digits.data() + digits.size())
        return std::string(unix_seconds);
    if (negative) seconds = -seconds;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The comparison catches a time_t too narrow for the value.
    if (static_cast<std::int64_t>(t) != seconds || !localtime_r(&t, &local)) return std::string(unix_seconds);
    char out[64];
    if (std::strftime(out, sizeof out, pattern, &local) == 0) return std::string(unix_seconds);
    return out;
}

}  // namespace corvane_client::ui::app

// The logging facade. Records carry their module path as target
// ("corvane_client::services::secret_store"); the filter comes from
// CORVANE_LOG ("target=level,..." matched by module-path prefix, a bare
// level as default; absent or empty: errors only), colour from
// CORVANE_LOG_STYLE ("always", "never", else automatic). Lines go to
// standard error with time, level, target and message.
#pragma once

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace corvane_client::log {

enum class Level { Error = 0, Warn, Info, Debug, Trace };

// Reads the two environment variables; safe to call more than once.
void init_from_env();
// Configure explicitly (tests): filter text in CORVANE_LOG form.
void init(std::string_view filter, std::string_view style);
// The same, writing to `out` instead of standard error (tests); `out` must
// stay open until the next init.
void init_to(std::FILE* out, std::string_view filter, std::string_view style);

bool enabled(std::string_view target, Level level);
// Whether some target logs at `level`.
bool any_enabled(Level level);
void write(std::string_view target, Level level, std::string_view message);

template <class... Args>
void log(std::string_view target, Level level, fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(target, level)) write(target, level, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace corvane_client::log

// Each source file defines its own target once:
//   static constexpr std::string_view kLogTarget = "corvane_client::services::secret_store";
// and logs with LOG_WARN("Failed to store {} secret '{}' for '{}': {}", ...).
#define CORVANE_LOG_AT(level, ...) ::corvane_client::log::log(kLogTarget, level, __VA_ARGS__)
#define LOG_ERROR(...) CORVANE_LOG_AT(::corvane_client::log::Level::Error, __VA_ARGS__)
#define LOG_WARN(...) CORVANE_LOG_AT(::corvane_client::log::Level::Warn, __VA_ARGS__)
#define LOG_INFO(...) CORVANE_LOG_AT(::corvane_client::log::Level::Info, __VA_ARGS__)
#define LOG_DEBUG(...) CORVANE_LOG_AT(::corvane_client::log::Level::Debug, __VA_ARGS__)
#define LOG_TRACE(...) CORVANE_LOG_AT(::corvane_client::log::Level::Trace, __VA_ARGS__)

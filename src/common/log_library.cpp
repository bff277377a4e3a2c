// spdlog and fmt for the command-line program. Debian ships both only as
// shared libraries, and each shared library is work for the loader at every
// start (they also bring libstdc++ in as a shared library). The command-line
// program links this archive instead, built from the same packages' headers
// with the same settings; everything else links the shared libraries. It
// holds exactly what our logging uses: fmt's formatting core and spdlog's
// logger, pattern formatter and colour console sink.
#include <fmt/format-inl.h>

#include <spdlog/common-inl.h>
#include <spdlog/details/console_globals.h>
#include <spdlog/details/log_msg-inl.h>
#include <spdlog/details/os-inl.h>
#include <spdlog/pattern_formatter-inl.h>
#include <spdlog/sinks/ansicolor_sink-inl.h>
#include <spdlog/sinks/sink-inl.h>

// The instantiations that the shared libraries export and our code calls.
template class spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>;

namespace fmt {
inline namespace v9 {
namespace detail {
template auto thousands_sep_impl<char>(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl<char>(locale_ref) -> char;
}  // namespace detail
}  // namespace v9
}  // namespace fmt

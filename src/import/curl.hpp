// cURL command import: a pasted command line becomes the parts of a request.
//
// The text is split into arguments as a POSIX shell would (single, double and
// bash $'…' quotes, backslash escapes, line continuations), then the options
// are walked the way curl reads them: long options by exact name, short ones
// also joined to their value ("-XPOST") or clustered ("-sSk"). Options the
// importer has no use for are skipped with their argument, so a proxy, an
// output file or a user agent is never taken for the URL.
//
// Local files are a separate permission. A data value "@path" (-d, --data,
// --data-binary, --data-ascii, --data-urlencode, --json) names a file; the
// path is recorded in `local_files` on every pass, and the file is read only
// when the caller allows it, which the request editor does after the user
// has confirmed the listed paths. Only regular files up to the body-size
// limit that hold valid UTF-8 are read; anything else leaves the value as
// written. --data-raw never names a file, as with curl itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "models/request_config.hpp"

namespace corvane_client::import_ {

struct CurlCommand {
    std::string method;  // verbatim; "GET", or "POST" with a body or form fields
    std::string url;     // verbatim, never empty
    std::vector<std::pair<std::string, std::string>> headers;  // trimmed, in command order
    std::optional<std::string> body;  // the data options joined with "&"
    std::optional<std::string> user;      // Basic credentials: both or neither
    std::optional<std::string> password;
    // Multipart fields in command order; a value starting with "@" names a
    // file (the rest is its path), which this reader never opens.
    std::vector<std::pair<std::string, std::string>> form_fields;
    bool insecure = false;
    // Paths named by data values, in the order met, repeats included.
    std::vector<std::string> local_files;

    bool operator==(const CurlCommand&) const = default;
};

// The largest data file that is read by default (the default body limit).
inline constexpr std::uint64_t kDefaultCurlFileLimit = models::kDefaultMaxBodySize;

// Splits and reads the command. With `allow_file_reading` false it has no
// side effect at all. Fails only with AppError::parse("No URL found in curl
// command").
AppResult<CurlCommand> parse_curl_command(std::string_view text, bool allow_file_reading,
                                          std::uint64_t max_file_size = kDefaultCurlFileLimit);

// For a data value "@path" (longer than "@"): records the path, and when
// reading is allowed returns the file's text. None for every other value and
// for a file that is missing, not a regular file, larger than
// `max_file_size` or not valid UTF-8.
std::optional<std::string> read_curl_data_file(std::string_view value, bool allow_file_reading,
                                               std::vector<std::string>& local_files,
                                               std::uint64_t max_file_size = kDefaultCurlFileLimit);

// The confirmed pass of the cURL import: `parse_curl_command` with file
// reading allowed. It blocks on file reads, so the request editor runs it on
// the pool for blocking work and applies the result on the main thread.
AppResult<CurlCommand> parse_curl_worker(std::string text, std::uint64_t max_body_size);

// The shell words of a command text: quotes removed, escapes applied, empty
// quoted words kept.
std::vector<std::string> split_curl_arguments(std::string_view text);

inline CurlCommand clone_curl_command(const CurlCommand& command) { return command; }

}  // namespace corvane_client::import_

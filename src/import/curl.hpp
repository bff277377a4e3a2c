// cURL command import: a pasted command line becomes the parts of a request.
//
// The text is split into arguments as the shell it was written for would
// (import/shell_words.hpp: a POSIX shell, or the Windows command prompt for
// a command copied for it), so a pipe, a command separator or a redirection
// ends the curl command or is dropped with its target. The options are then
// walked the way curl reads them: long options by exact name, short ones
// also joined to their value ("-XPOST") or clustered ("-sSk"). Options the
// importer has no use for are skipped with their argument, so a proxy or an
// output file is never taken for the URL.
//
// `CurlCommand` holds what the command says; `curl_command_to_draft` turns it
// into the request curl would send (scheme implied, headers that curl makes
// from its own options, form data type, auth).
//
// Local files are a separate permission. A data value "@path" (-d, --data,
// --data-binary, --data-ascii, --data-urlencode, --json, --url-query), an
// upload (-T) and a form field "name=<path" name files whose content this
// reader takes; their paths are recorded in `local_files` on every pass, and
// the files are read only when the caller allows it, which the request editor
// does after the user has confirmed the listed paths. Only regular files up
// to the body-size limit that hold valid UTF-8 are read; anything else leaves
// the value as written. --data-raw and --form-string never name a file, as
// with curl itself. Form fields "name=@path" attach a file that the sender
// reads; their paths are listed in `form_files` and need the same
// confirmation (`curl_files_to_confirm`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "models/assembly.hpp"
#include "models/request_config.hpp"

namespace corvane_client::import_ {

// How -u credentials are sent: Basic unless --digest came last.
enum class CurlAuthScheme : std::uint8_t { Basic, Digest };

// One -F or --form-string field as curl reads it: "name=text",
// "name=@path" (a file sent as a file part) or "name=<path" (the file's
// content as the text), each optionally followed by ";type=…" and, for
// files, ";filename=…".
struct CurlFormPart {
    std::string name;
    bool is_file = false;  // "@path"
    std::string value;     // the text, or the path of a file part
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    bool operator==(const CurlFormPart&) const = default;
};

struct CurlCommand {
    std::string method;  // verbatim; "GET", or "POST" with a body or form fields
    std::string url;     // verbatim, never empty
    std::vector<std::pair<std::string, std::string>> headers;  // trimmed, in command order
    std::optional<std::string> body;  // the data options joined with "&", files as read
    std::optional<std::string> user;      // Basic credentials: both or neither
    std::optional<std::string> password;
    // Multipart fields in command order, (name, value): a value starting with
    // "@" names a file (the rest is its path), which this reader never opens.
    // `form_parts` holds the same fields with their parameters (";type=")
    // and tells a --form-string text that starts with "@" from a file.
    std::vector<std::pair<std::string, std::string>> form_fields;
    bool insecure = false;
    // Paths of the files whose content this reader takes, in the order met,
    // repeats included.
    std::vector<std::string> local_files;

    // The body as curl sends it: `body`, except that -d, --data and
    // --data-ascii drop the line breaks of the files they read, and that the
    // content of a read -T file replaces it.
    std::optional<std::string> wire_body;
    // Headers that curl makes from its options (-b, -A, -e) unless `headers`
    // holds one of that name or it is removed.
    std::optional<std::string> cookie;  // name=value texts of -b, joined with ";"
    std::optional<std::string> user_agent;
    std::optional<std::string> referer;
    // Names given as "Name:" without a value: curl then sends no header of
    // that name of its own making (Accept, User-Agent, Content-Type, ...).
    std::vector<std::string> removed_headers;
    // "-u name" without ":": curl asks for the password; the request gets
    // the user with an empty one.
    std::optional<std::string> user_without_password;
    CurlAuthScheme auth_scheme = CurlAuthScheme::Basic;
    std::optional<std::string> bearer_token;  // --oauth2-bearer, sent instead of -u
    // -T: the path of the file uploaded with PUT (also in `local_files`).
    std::optional<std::string> upload_file;
    // Every -F and --form-string in command order.
    std::vector<CurlFormPart> form_parts;
    // Paths of the files attached by "name=@path" form fields, in order.
    std::vector<std::string> form_files;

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

// The shell words of a command text (`split_shell_words`) after a leading
// "curl ".
std::vector<std::string> split_curl_arguments(std::string_view text);

inline CurlCommand clone_curl_command(const CurlCommand& command) { return command; }

// Every file the command would have read or sent, for the confirmation:
// `local_files`, then `form_files`.
std::vector<std::string> curl_files_to_confirm(const CurlCommand& command);

// The request curl would send for the command, as a request tab holds it:
// "http://" before a URL without scheme; the headers of the command, then
// User-Agent, Referer and Cookie from -A, -e and -b where the command has no
// header of that name and has not removed it; the body as sent
// (`wire_body`, or the multipart fields) with the content type curl gives
// it; --oauth2-bearer or -u as Bearer, Basic or Digest auth unless an
// Authorization header is given; certificate checks off with -k.
models::RequestDraft curl_command_to_draft(const CurlCommand& command);

}  // namespace corvane_client::import_

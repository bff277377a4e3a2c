// Environment files in dotenv form: reading (name, value) pairs from one,
// and writing an environment as one.
//
// The export is plain "NAME=value" lines, except that a value which would
// not read back the same (a line break, white space at either end, a
// leading double quote or "#") is written in double quotes with the escapes
// \n, \" and \\. The reader takes that quoted form back; every other value
// is taken literally. The file is written readable by its owner only, since
// it may hold secret values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.hpp"
#include "persistence/database_environments.hpp"

namespace corvane_client::services {

using DotenvPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a dotenv text in file order (duplicates kept): lines split
// at line feeds (a carriage return before one removed) and trimmed; empty
// lines, lines beginning with "#" and lines without "=" skipped; the rest
// split at the first "=", name and value trimmed. A value in the quoted
// form above is unquoted; quotes otherwise stay part of the value, and a
// leading word such as export stays part of the name.
DotenvPairs parse_dotenv_text(std::string_view text);

// The value as the export writes it: as it is, or quoted and escaped when
// it would not read back the same otherwise.
std::string dotenv_value_text(std::string_view value);

// The export of an environment: "# Environment: {name}", "BASE_URL={}" when
// it has a default endpoint (an empty one too), an empty line, then one
// "name=value" line per variable in order, each line ending in a line feed.
// Secret variables are written with the values the environment holds. A
// variable name that could not be read back (it holds "=" or a line break,
// has white space at either end or begins with "#") fails with a Validation
// error naming it; line breaks in the environment's name are written as
// spaces in the comment line.
AppResult<std::string> environment_dotenv_text(const persistence::Environment& environment);

// "{name}.env", the name unchanged.
std::string dotenv_file_name(std::string_view environment_name);

// Writes the text to the path, readable by its owner only (an existing file
// is replaced whole); an Io error naming the file on failure.
AppResult<void> write_dotenv_file(const std::filesystem::path& path, std::string_view text);

// The pairs of a file: an empty list when its bytes are not valid UTF-8; an
// Io error naming the file when it cannot be read.
AppResult<DotenvPairs> read_dotenv_file(const std::filesystem::path& path);

}  // namespace corvane_client::services

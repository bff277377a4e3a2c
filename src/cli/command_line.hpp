// The console command line: its records and the declared definition that
// fills them. Parsing never starts database or network work; help, version
// and errors come back as text with the exit status to end with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane_client::cli {

inline constexpr std::string_view kProgramName = "corvane-cli";
inline constexpr std::string_view kProgramVersion = "0.7.0";

enum class OutputFormat : std::uint8_t { Text, Json, Csv };

struct RunCommand {
    std::int32_t id = 0;
    std::optional<std::string> url;
    std::optional<std::string> method;
    std::optional<std::string> body;
    std::vector<std::string> headers;  // "name:value", split at commas
};

struct CollectionCommand {
    std::optional<std::int32_t> id;
    std::optional<std::string> name;
    bool stop_on_failure = false;
    std::uint64_t delay = 0;  // milliseconds
};

struct QuickCommand {
    std::string url;
    std::string method = "GET";
    std::optional<std::string> body;
    std::vector<std::string> headers;
};

struct ListCommand {
    std::string type = "collections";
    std::optional<std::int32_t> collection;
};

struct ExportCommand {
    std::int32_t id = 0;
    std::optional<std::string> output;
};

struct ImportCommand {
    std::filesystem::path file;
    std::optional<std::string> name;
};

struct CliCommand {
    using Run = RunCommand;
    using Collection = CollectionCommand;
    using Quick = QuickCommand;
    using List = ListCommand;
    using Export = ExportCommand;
    using Import = ImportCommand;
    std::variant<Run, Collection, Quick, List, Export, Import> value;
};

struct Cli {
    std::optional<std::string> database;
    OutputFormat format = OutputFormat::Text;
    std::optional<std::string> environment;
    std::optional<std::uint64_t> timeout;  // seconds
    bool insecure = false;
    bool retry_non_idempotent = false;
    CliCommand command;
};

// Help or version (status 0) or a command-line error (status 2), with the
// text for standard output or standard error.
struct ParseExit {
    int status = 0;
    std::string out;
    std::string err;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// The whole argument list, program name first (its file name names the
// program in usage lines).
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// Value checks of the definition, exposed for their own tests.
std::optional<std::int32_t> parse_decimal_i32(std::string_view text);
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
// Every value split at each comma that a header name and its colon follow
// (after optional blanks), pieces unchanged, in order.
std::vector<std::string> split_header_values(const std::vector<std::string>& values);

}  // namespace corvane_client::cli

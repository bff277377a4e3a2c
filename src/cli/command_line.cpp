// The declared command line on CLI11. Numbers are taken as text and checked
// here (CLI11 would also read hex and octal forms); a header value is split
// by our own rule at a comma that starts another "name:" (pieces unchanged).
#include "cli/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include <CLI/CLI.hpp>

#include "common/helpers.hpp"
#include "common/http_syntax.hpp"
#include "common/text.hpp"

namespace corvane_client::cli {

namespace {

constexpr const char* kAbout = "Corvane CLI - HTTP client for automation and testing";

std::string version_line() { return std::string(kProgramName) + " " + std::string(kProgramVersion); }

// Follows the CLI11 convention that an empty string accepts the value and any other string is the
// error text. It tests with parse_decimal_i32(), the function that later converts the value, so
// both steps agree on what a number is.
CLI::Validator i32_validator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (parse_decimal_i32(value)) return {};
            return "invalid value '" + text::echoed_value(value) + "': expected a whole number from -2147483648 to 2147483647";
        },
        "", "i32");
}

// Accepts what parse_decimal_u64() accepts: a leading '+' is allowed, while "-1" and "0x10" are
// refused.
CLI::Validator u64_validator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            if (parse_decimal_u64(value)) return {};
            return "invalid value '" + text::echoed_value(value) + "': expected a whole number from 0 to 18446744073709551615";
        },
        "", "u64");
}

// One of the output formats; the help lists them as "{text,json,csv}".
CLI::Validator format_validator() {
    // The first name gets the opening brace and later ones a comma. The lambda captures the
    // finished list by copy because the validator outlives this function.
    std::string listed;
    for (const auto& name : output_format_names()) listed += (listed.empty() ? "{" : ",") + name;
    listed += "}";
    return CLI::Validator(
        [listed](std::string& value) -> std::string {
            const auto& names = output_format_names();
            if (std::find(names.begin(), names.end(), value) != names.end()) return {};
            return "invalid value '" + text::echoed_value(value) + "': expected one of " + listed;
        },
        listed, "format");
}

// Options bound to text; converted once parsing has succeeded.
struct Bound {
    // The initial values are the real defaults: an option that is not typed leaves its member
    // untouched. The default_str() texts in parse_command_line() only feed the help, so a changed
    // default has to be changed in both places.
    std::string database, format = "text", environment, timeout;
    bool insecure = false, retry_non_idempotent = false;

    std::string run_id, run_url, run_method, run_body;
    std::vector<std::string> run_headers;

    std::string coll_id, coll_name, coll_delay = "0";
    bool coll_stop = false;

    std::string quick_url, quick_method = "GET", quick_body;
    std::vector<std::string> quick_headers;

    std::string list_type = "collections", list_collection;

    std::string export_id, export_output;

    std::string import_file, import_name;

    std::string help_topic;
};

CLI::Option* add_text(CLI::App& app, const std::string& names, std::string& into, const std::string& value_name,
                      const std::string& help) {
    // A name without dashes, such as "URL", declares a positional argument. Those pass an empty
    // value name, since their own name already tells the reader what goes there.
    return app.add_option(names, into, help)->type_name(value_name);
}

CLI::Option* add_headers(CLI::App& app, std::vector<std::string>& into) {
    // A vector option would otherwise take several words in a row. With one value per flag, the
    // address in "quick -H a:1 URL" stays a positional argument, and TakeAll keeps the values of
    // repeated flags, so "-H a:1 -H b:2" gives two entries.
    return app.add_option("-H,--headers", into, "Custom headers (key:value)")
        ->type_name("HEADERS")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Help and version options go after the declared ones in help listings.
void finish_help(CLI::App& app) { app.set_help_flag("-h,--help", "Print help"); }

// Tells an option that was typed from one left at its default by its count, not by its text, so
// --body "" yields an empty string and a missing --body yields none. The name must be one declared
// on this app, because get_option() throws for an unknown one.
std::optional<std::string> given(const CLI::App& app, const std::string& name, const std::string& value) {
    if (app.get_option(name)->count() == 0) return std::nullopt;
    return value;
}

std::string program_file_name(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return std::string(kProgramName);
    // "/usr/bin/tool" gives "tool". A path that ends in a slash has no file name, and the built-in
    // program name takes its place.
    auto name = std::filesystem::path(args[0]).filename().string();
    return name.empty() ? std::string(kProgramName) : name;
}

// The deepest command the parser entered, with its full name for usage.
std::pair<const CLI::App*, std::string> innermost(const CLI::App& app, const std::string& program) {
    // get_subcommands() without a filter returns the commands that were entered on this command
    // line, not the declared ones. The walk follows them down and builds the name on the way, for
    // example the program name followed by " run".
    const CLI::App* current = &app;
    std::string name = program;
    for (;;) {
        auto chosen = current->get_subcommands();
        if (chosen.empty()) break;
        current = chosen.front();
        name += " " + current->get_name();
    }
    return {current, name};
}

// Builds three parts: the message after the program name, the usage of `where`, and a hint that
// repeats the full command name, so the suggested --help call prints the help of that same
// command.
std::string usage_error(const CLI::Formatter& formatter, const CLI::App* where, const std::string& name,
                        const std::string& program, std::string_view message) {
    std::string out = program + ": error: " + std::string(message) + "\n";
    out += formatter.make_usage(where, name);
    out += "Run '" + name + " --help' for more information.\n";
    return out;
}

// For errors that can occur at any depth: the usage shown is that of the deepest command entered,
// or of the program itself when none was.
std::string error_text(const CLI::Formatter& formatter, const CLI::App& app, const std::string& program,
                       std::string_view message) {
    auto [where, name] = innermost(app, program);
    return usage_error(formatter, where, name, program, message);
}

// Words the parser could not place, named where they were typed: before the
// command, where only options and a command are taken, as an unknown option
// or command; after it, as unexpected arguments. Empty when every word was
// placed.
std::string unplaced_words_error(const CLI::Formatter& formatter, const CLI::App& app, const std::string& program) {
    const CLI::App* where = &app;
    std::string name = program;
    for (;;) {
        // remaining() without its recursive flag returns only the words left over at this level,
        // so the level where a word is found tells where it was typed.
        auto extras = where->remaining();
        if (!extras.empty()) {
            // A lone "-" does not count as an option, hence the size test.
            auto option = std::find_if(extras.begin(), extras.end(),
                                       [](const std::string& word) { return word.size() > 1 && word[0] == '-'; });
            std::string message;
            // An option wins over plain words here, because the value of an unknown option is left
            // over too: with "--bogus" and "5" unplaced, the message names "--bogus" and not "5".
            if (where == &app && option != extras.end()) {
                message = "unrecognized option '" + text::echoed_value(*option) + "'";
            } else if (where == &app) {
                message = "unrecognized command '" + text::echoed_value(extras.front()) + "'";
            } else {
                message = extras.size() == 1 ? "unexpected argument '" : "unexpected arguments '";
                std::string words;
                // Joined with single spaces: the words "a" and "b" are reported as 'a b'.
                for (std::size_t i = 0; i < extras.size(); ++i) words += (i ? " " : "") + extras[i];
                message += text::echoed_value(words);
                message += "'";
            }
            return usage_error(formatter, where, name, program, message);
        }
        auto chosen = where->get_subcommands();
        if (chosen.empty()) return {};
        where = chosen.front();
        name += " " + where->get_name();
    }
}

}  // namespace

// Reads an optional sign and decimal digits, nothing else: "+5" gives 5, "007" gives 7, while "",
// "-", " 5" and "0x1F" give none. A value out of range gives none too; it is not clamped.
std::optional<std::int32_t> parse_decimal_i32(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Accumulated in 64 bits so that the magnitude 2147483648 fits before the sign is applied.
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Stops at the first excess, which keeps a very long digit string from overflowing the
        // 64-bit value. 2147483648 itself must pass, since it is the magnitude of the smallest
        // negative number.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    // Settles the case the loop lets through: "-2147483648" is accepted, "2147483648" without the
    // minus is refused.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    std::string_view digits = text;
    // from_chars does not take a plus sign, so it is removed here. Only one is: "++5" still fails
    // the digit test below.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars reports overflow through ec, so 18446744073709551616, one above the largest
    // value, gives none.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

namespace {

// A comma that starts the next header: blanks, then a field name (an RFC 9110
// token) and its colon. Every other comma belongs to the value, as in
// "text/html,application/json" or a date.
bool starts_next_header(std::string_view rest) {
    std::size_t at = rest.find_first_not_of(" \t");
    if (at == std::string_view::npos) return false;
    // Remembered to tell an empty name from a real one: in ", :x" the colon comes at once, and the
    // comma does not start a header.
    const std::size_t name_start = at;
    while (at < rest.size() && http_syntax::is_tchar(rest[at])) ++at;
    // In "application/json" the scan stops at the slash, and in " 01 Jan 2024 10:00:00 GMT" at the
    // blank after "01". Neither stop is a colon, so both commas stay in their values.
    return at > name_start && at < rest.size() && rest[at] == ':';
}

}  // namespace

// Splits each value by itself and keeps the order. "Accept: a/b,c/d, X-Id: 7" gives "Accept:
// a/b,c/d" and " X-Id: 7"; the blank after the splitting comma stays with its piece.
std::vector<std::string> split_header_values(const std::vector<std::string>& values) {
    std::vector<std::string> pieces;
    for (const auto& value : values) {
        std::size_t start = 0;
        for (std::size_t comma = value.find(','); comma != std::string::npos; comma = value.find(',', comma + 1)) {
            // Skipping leaves `start` where it is, so the comma becomes part of the piece being
            // collected.
            if (!starts_next_header(std::string_view(value).substr(comma + 1))) continue;
            pieces.push_back(value.substr(start, comma - start));
            start = comma + 1;
        }
        // The rest after the last split, or the whole value when there was none. Every value
        // therefore gives at least one piece, even an empty one.
        pieces.push_back(value.substr(start));
    }
    return pieces;
}

// Works in four stages: declare the options, let CLI11 parse, check what its validators do not
// cover, and convert the bound text into a Cli. Help, version and every reported mistake return
// early as a ParseExit, so a Cli is only returned for a command that is to be run.
ParseOutcome parse_command_line(const std::vector<std::string>& args) {
    const std::string program = program_file_name(args);
    // Declared before the app, whose options hold references to these members; it must live as
    // long as the app parses.
    Bound b;

    CLI::App app{kAbout, program};
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->label("SUBCOMMANDS", "COMMANDS");
    formatter->label("Subcommands", "Commands");
    formatter->label("REQUIRED", "(required)");
    formatter->column_width(34);
    // Set before any add_subcommand() call, since a subcommand takes over its parent's formatter
    // when it is created.
    app.formatter(formatter);
    // Without arguments this removes the help flag CLI11 adds by itself. finish_help() puts it
    // back after the other options, because the listing follows the order of declaration; the
    // commands below do the same.
    app.set_help_flag();
    // Exactly one command. The upper limit matters for "help run": once help is entered, "run" no
    // longer counts as a command and reaches help's positional argument.
    app.require_subcommand(1);

    add_text(app, "-d,--database", b.database, "DATABASE",
             "Path to Corvane database file (defaults to the GUI database in the platform data directory)");
    app.add_option("-f,--format", b.format)
        ->type_name("FORMAT")
        ->default_str("text")
        ->check(format_validator());
    add_text(app, "-e,--environment", b.environment, "ENVIRONMENT", "Environment name to use");
    add_text(app, "-t,--timeout", b.timeout, "TIMEOUT", "Request timeout in seconds")->check(u64_validator());
    app.add_flag("--insecure", b.insecure, "Allow insecure TLS connections (skip certificate verification)");
    app.add_flag("--retry-non-idempotent", b.retry_non_idempotent,
                 "Allow configured retries for non-idempotent methods such as POST and PATCH");

    auto* run = app.add_subcommand("run", "Run a single request by ID");
    run->set_help_flag();
    add_text(*run, "-i,--id", b.run_id, "ID", "Request ID from collection")->required()->check(i32_validator());
    add_text(*run, "-u,--url", b.run_url, "URL", "Override URL");
    add_text(*run, "-m,--method", b.run_method, "METHOD", "Override method (GET, POST, etc.)");
    add_text(*run, "-b,--body", b.run_body, "BODY", "Request body");
    add_headers(*run, b.run_headers);
    finish_help(*run);

    auto* collection = app.add_subcommand("collection", "Run all requests in a collection");
    collection->set_help_flag();
    add_text(*collection, "-i,--id", b.coll_id, "ID", "Collection ID or name")->check(i32_validator());
    add_text(*collection, "-n,--name", b.coll_name, "NAME", "Collection name (if ID not provided)");
    collection->add_flag("-s,--stop-on-failure", b.coll_stop, "Stop on first failure");
    add_text(*collection, "-d,--delay", b.coll_delay, "DELAY", "Delay between requests in milliseconds")
        ->default_str("0")
        ->check(u64_validator());
    finish_help(*collection);

    auto* quick = app.add_subcommand("quick", "Run a request from raw parameters");
    quick->set_help_flag();
    add_text(*quick, "URL", b.quick_url, "", "URL to request")->required();
    add_text(*quick, "-m,--method", b.quick_method, "METHOD", "HTTP method")->default_str("GET");
    add_text(*quick, "-b,--body", b.quick_body, "BODY", "Request body");
    add_headers(*quick, b.quick_headers);
    finish_help(*quick);

    auto* list = app.add_subcommand("list", "List collections and requests");
    list->set_help_flag();
    add_text(*list, "-t,--type", b.list_type, "TYPE", "List type: collections, requests, environments")
        ->default_str("collections");
    add_text(*list, "-c,--collection", b.list_collection, "COLLECTION", "Filter by collection ID")
        ->check(i32_validator());
    finish_help(*list);

    auto* exporter = app.add_subcommand("export", "Export a portable Corvane collection without credentials");
    exporter->set_help_flag();
    add_text(*exporter, "-i,--id", b.export_id, "ID", "Collection ID")->required()->check(i32_validator());
    add_text(*exporter, "-o,--output", b.export_output, "OUTPUT", "Output file path");
    finish_help(*exporter);

    auto* importer = app.add_subcommand("import", "Import a Corvane or Postman v2 collection from JSON");
    importer->set_help_flag();
    add_text(*importer, "FILE", b.import_file, "", "Input file path")->required();
    add_text(*importer, "-n,--name", b.import_name, "NAME", "Collection name");
    finish_help(*importer);

    // Puts the commands under one heading. The help command is declared afterwards, so that it is
    // listed last, and joins the same group itself.
    for (auto* sub : {run, collection, quick, list, exporter, importer}) sub->group("Commands");

    auto* help = app.add_subcommand("help", "Print this message or the help of the given command");
    help->set_help_flag();
    add_text(*help, "COMMAND", b.help_topic, "", "Command whose help to print");
    finish_help(*help);
    help->group("Commands");

    finish_help(app);
    app.set_version_flag("-V,--version", version_line(), "Print version");

    // CLI11 takes a vector of arguments from its back, so they go in reversed and without the
    // program name: "run", "-i", "5" becomes "5", "-i", "run". An argument list with no more than
    // the program name gives an empty vector.
    std::vector<std::string> reversed(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    // The handlers go from special to general. All these exceptions derive from ParseError, so its
    // handler has to come last or it would also catch requests for help. Help and version leave
    // with code 0 and their text in the second member, mistakes with code 2 and their text in the
    // third.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // app.help() hands over to the command that was entered, so --help after "run" prints the
        // help of run.
        return ParseExit{0, app.help(), ""};
    } catch (const CLI::CallForAllHelp&) {
        return ParseExit{0, app.help("", CLI::AppFormatMode::All), ""};
    } catch (const CLI::CallForVersion& e) {
        return ParseExit{0, std::string(e.what()) + "\n", ""};
    } catch (const CLI::ExtrasError&) {
        // CLI11 names the extras in reverse order; name them as typed, and
        // where they were typed.
        return ParseExit{2, "", unplaced_words_error(*formatter, app, program)};
    } catch (const CLI::RequiredError& e) {
        // A missing command is most often a mistyped one, or one hidden
        // behind an unknown option.
        if (!app.remaining().empty()) return ParseExit{2, "", unplaced_words_error(*formatter, app, program)};
        // Only CLI11's sentence about a missing subcommand is reworded, to match the "command"
        // label used in the help. Other texts, such as one about a missing required option, pass
        // unchanged.
        std::string message = e.what();
        if (message == "A subcommand is required") message = "a command is required";
        return ParseExit{2, "", error_text(*formatter, app, program, message)};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, "", error_text(*formatter, app, program, e.what())};
    }

    // Text values must be valid UTF-8; the import file is a path and may be
    // any bytes the file system allows.
    const std::pair<const char*, const std::string*> texts[] = {
        {"--database", &b.database},   {"--environment", &b.environment}, {"--url", &b.run_url},
        {"--method", &b.run_method},   {"--body", &b.run_body},           {"--name", &b.coll_name},
        {"URL", &b.quick_url},         {"--method", &b.quick_method},     {"--body", &b.quick_body},
        {"--type", &b.list_type},      {"--output", &b.export_output},    {"--name", &b.import_name},
        {"COMMAND", &b.help_topic}};
    // Numbers and the format are not in the table, as their validators have already limited them
    // to known characters or names. Members of commands that were not entered still hold their
    // defaults and pass.
    for (const auto& [name, value] : texts) {
        if (!text::is_valid_utf8(*value))
            return ParseExit{2, "", error_text(*formatter, app, program,
                                               std::string("invalid UTF-8 in the value of ") + name)};
    }
    // Checked before split_header_values() runs, so an error concerns the value as it was typed.
    for (const auto* list : {&b.run_headers, &b.quick_headers}) {
        for (const auto& value : *list) {
            if (!text::is_valid_utf8(value))
                return ParseExit{2, "", error_text(*formatter, app, program, "invalid UTF-8 in the value of --headers")};
        }
    }

    // An empty name would reach the file system as a write to nowhere.
    if (exporter->parsed() && exporter->get_option("--output")->count() > 0 && b.export_output.empty())
        return ParseExit{2, "", error_text(*formatter, app, program, "--output names no file: the path is empty")};

    // Handled before a Cli is built, because help has no command record of its own.
    if (help->parsed()) {
        // Not app.help(): that would describe the help command itself.
        if (b.help_topic.empty()) return ParseExit{0, formatter->make_help(&app, program, CLI::AppFormatMode::Normal), ""};
        // The empty filter returns all declared commands, entered or not. Passing the program name
        // to help() makes the usage line start with it.
        for (const auto* sub : app.get_subcommands({})) {
            if (sub->get_name() == b.help_topic) return ParseExit{0, sub->help(program), ""};
        }
        return ParseExit{2, "", error_text(*formatter, app, program, "unrecognized command '" + text::echoed_value(b.help_topic) + "'")};
    }

    Cli cli;
    cli.database = given(app, "--database", b.database);
    // The validator has already refused unknown names, so whatever is neither json nor csv is
    // text. A format added to output_format_names() needs its own case here, or it would silently
    // become text.
    cli.format = b.format == "json" ? OutputFormat::Json : b.format == "csv" ? OutputFormat::Csv : OutputFormat::Text;
    cli.environment = given(app, "--environment", b.environment);
    // Left unset when the option was not typed, which keeps "no timeout given" apart from an
    // explicit 0.
    if (app.get_option("--timeout")->count() > 0) cli.timeout = parse_decimal_u64(b.timeout);
    cli.insecure = b.insecure;
    cli.retry_non_idempotent = b.retry_non_idempotent;

    if (run->parsed()) {
        RunCommand c;
        // Holds a value at this point: --id is required, and its validator ran the same parser on
        // the same text.
        c.id = *parse_decimal_i32(b.run_id);
        c.url = given(*run, "--url", b.run_url);
        c.method = given(*run, "--method", b.run_method);
        c.body = given(*run, "--body", b.run_body);
        c.headers = split_header_values(b.run_headers);
        cli.command.value = std::move(c);
    } else if (collection->parsed()) {
        CollectionCommand c;
        // Both --id and --name may be typed, in which case choose_collection() takes the id.
        // Typing neither is not an error here; choose_collection() reports it.
        if (collection->get_option("--id")->count() > 0) c.id = parse_decimal_i32(b.coll_id);
        c.name = given(*collection, "--name", b.coll_name);
        c.stop_on_failure = b.coll_stop;
        // Needs no count check, because the bound text is "0" unless the option was typed.
        c.delay = parse_decimal_u64(b.coll_delay).value_or(0);
        cli.command.value = std::move(c);
    } else if (quick->parsed()) {
        QuickCommand c;
        c.url = b.quick_url;
        c.method = b.quick_method;
        c.body = given(*quick, "--body", b.quick_body);
        c.headers = split_header_values(b.quick_headers);
        cli.command.value = std::move(c);
    } else if (list->parsed()) {
        ListCommand c;
        c.type = b.list_type;
        if (list->get_option("--collection")->count() > 0) c.collection = parse_decimal_i32(b.list_collection);
        cli.command.value = std::move(c);
    } else if (exporter->parsed()) {
        ExportCommand c;
        c.id = *parse_decimal_i32(b.export_id);
        c.output = given(*exporter, "--output", b.export_output);
        cli.command.value = std::move(c);
    } else {
        // Only import can be left: the parser demands one command, help has returned above, and
        // the other commands have their own branches.
        ImportCommand c;
        c.file = std::filesystem::path(b.import_file);
        c.name = given(*importer, "--name", b.import_name);
        cli.command.value = std::move(c);
    }
    return cli;
}

}  // namespace corvane_client::cli

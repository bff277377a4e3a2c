#include "import/curl.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <unicode/utf8.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace corvane_client::import_ {
namespace {

static constexpr std::string_view kLogTarget = "corvane_client::import::curl";

// ---- shell splitting -----------------------------------------------------------

// Length of the UTF-8 sequence starting at `i` and its code point; an invalid
// sequence counts as characters that are never white space.
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, s.size(), c);
    cp = c < 0 ? 0xFFFD : static_cast<char32_t>(c);
    return i - start;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || U_IS_SURROGATE(cp)) cp = 0xFFFD;
    std::uint8_t buf[U8_MAX_LENGTH];
    std::size_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
    out.append(reinterpret_cast<const char*>(buf), n);
}

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Up to `max_digits` digits of `base` at `i`; the number of digits read.
std::size_t read_number(std::string_view s, std::size_t i, int base, std::size_t max_digits, char32_t& value) {
    std::size_t n = 0;
    value = 0;
    while (n < max_digits && i + n < s.size()) {
        const int d = digit_value(s[i + n], base);
        if (d < 0) break;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
        ++n;
    }
    return n;
}

// One escape of bash's $'…' quoting; `i` is at the character after the
// backslash. Returns the number of characters consumed.
std::size_t ansi_c_escape(std::string_view s, std::size_t i, std::string& out) {
    const char c = s[i];
    switch (c) {
        case 'a': out += '\a'; return 1;
        case 'b': out += '\b'; return 1;
        case 'e':
        case 'E': out += '\x1B'; return 1;
        case 'f': out += '\f'; return 1;
        case 'n': out += '\n'; return 1;
        case 'r': out += '\r'; return 1;
        case 't': out += '\t'; return 1;
        case 'v': out += '\v'; return 1;
        case '\\':
        case '\'':
        case '"':
        case '?': out += c; return 1;
        case 'c':
            if (i + 1 < s.size()) {
                out += static_cast<char>(s[i + 1] & 0x1F);
                return 2;
            }
            break;
        default: break;
    }
    char32_t value = 0;
    if (digit_value(c, 8) >= 0) {
        const std::size_t n = read_number(s, i, 8, 3, value);
        out += static_cast<char>(value & 0xFF);
        return n;
    }
    const std::size_t max_digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (max_digits > 0) {
        const std::size_t n = read_number(s, i + 1, 16, max_digits, value);
        if (n > 0) {
            if (c == 'x') out += static_cast<char>(value);
            else append_utf8(out, value);
            return n + 1;
        }
    }
    // not an escape bash knows: both characters stay
    out += '\\';
    out += c;
    return 1;
}

// A backslash followed by a line break (LF or CR LF) continues the line.
std::size_t line_continuation(std::string_view s, std::size_t i) {
    if (i < s.size() && s[i] == '\n') return 1;
    if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') return 2;
    return 0;
}

// ---- the option table -----------------------------------------------------------

enum class Opt {
    Request,
    Header,
    Data,           // "@file" names a file
    DataRaw,        // taken literally
    DataUrlencode,
    Json,
    Form,
    User,
    Url,
    Insecure,
    Compressed,
    Get,
    Head,
    SkipValue,      // curl option with an argument the import does not use
    Flag,           // curl option without argument the import does not use
};

bool takes_value(Opt o) {
    switch (o) {
        case Opt::Insecure:
        case Opt::Compressed:
        case Opt::Get:
        case Opt::Head:
        case Opt::Flag: return false;
        default: return true;
    }
}

struct LongOption {
    std::string_view name;
    Opt opt;
};

constexpr LongOption kLongOptions[] = {
    {"--request", Opt::Request},
    {"--header", Opt::Header},
    {"--data", Opt::Data},
    {"--data-ascii", Opt::Data},
    {"--data-binary", Opt::Data},
    {"--data-raw", Opt::DataRaw},
    {"--data-urlencode", Opt::DataUrlencode},
    {"--json", Opt::Json},
    {"--form", Opt::Form},
    {"--user", Opt::User},
    {"--url", Opt::Url},
    {"--insecure", Opt::Insecure},
    {"--compressed", Opt::Compressed},
    {"--get", Opt::Get},
    {"--head", Opt::Head},
};

// curl's long options that take an argument, apart from those above.
constexpr std::string_view kLongWithValue[] = {
    "--abstract-unix-socket", "--alt-svc", "--aws-sigv4", "--cacert", "--capath", "--cert", "--cert-type",
    "--ciphers", "--config", "--connect-timeout", "--connect-to", "--continue-at", "--cookie", "--cookie-jar",
    "--create-file-mode", "--crlfile", "--curves", "--delegation", "--dns-interface", "--dns-ipv4-addr",
    "--dns-ipv6-addr", "--dns-servers", "--doh-url", "--dump-header", "--egd-file", "--engine", "--etag-compare",
    "--etag-save", "--expect100-timeout", "--form-string", "--ftp-account", "--ftp-alternative-to-user",
    "--ftp-method", "--ftp-port", "--ftp-ssl-ccc-mode", "--happy-eyeballs-timeout-ms", "--haproxy-clientip",
    "--hostpubmd5", "--hostpubsha256", "--hsts", "--interface", "--ip-tos", "--keepalive-time", "--key",
    "--key-type", "--krb", "--libcurl", "--limit-rate", "--local-port", "--login-options", "--mail-auth",
    "--mail-from", "--mail-rcpt", "--max-filesize", "--max-redirs", "--max-time", "--mptcp-ids", "--netrc-file",
    "--noproxy", "--oauth2-bearer", "--output", "--output-dir", "--parallel-max", "--pass", "--pinnedpubkey",
    "--preproxy", "--proto", "--proto-default", "--proto-redir", "--proxy", "--proxy-cacert", "--proxy-capath",
    "--proxy-cert", "--proxy-cert-type", "--proxy-ciphers", "--proxy-crlfile", "--proxy-header", "--proxy-key",
    "--proxy-key-type", "--proxy-pass", "--proxy-pinnedpubkey", "--proxy-service-name", "--proxy-tls13-ciphers",
    "--proxy-tlsauthtype", "--proxy-tlspassword", "--proxy-tlsuser", "--proxy-user", "--proxy1.0", "--pubkey",
    "--quote", "--random-file", "--range", "--rate", "--referer", "--request-target", "--resolve", "--retry",
    "--retry-delay", "--retry-max-time", "--sasl-authzid", "--service-name", "--socks4", "--socks4a", "--socks5",
    "--socks5-gssapi-service", "--socks5-hostname", "--speed-limit", "--speed-time", "--stderr",
    "--telnet-option", "--tftp-blksize", "--time-cond", "--tls-max", "--tls13-ciphers", "--tlsauthtype",
    "--tlspassword", "--tlsuser", "--trace", "--trace-ascii", "--trace-config", "--unix-socket", "--upload-file",
    "--url-query", "--user-agent", "--variable", "--vlan-priority", "--write-out",
};

std::optional<Opt> long_option(std::string_view arg) {
    for (const auto& o : kLongOptions)
        if (o.name == arg) return o.opt;
    for (auto name : kLongWithValue)
        if (name == arg) return Opt::SkipValue;
    return std::nullopt;
}

std::optional<Opt> short_option(char c) {
    switch (c) {
        case 'X': return Opt::Request;
        case 'H': return Opt::Header;
        case 'd': return Opt::Data;
        case 'F': return Opt::Form;
        case 'u': return Opt::User;
        case 'k': return Opt::Insecure;
        case 'G': return Opt::Get;
        case 'I': return Opt::Head;
        default: break;
    }
    static constexpr std::string_view kWithValue = "AbcCDeEKmoPQrtTUwxyYz";
    static constexpr std::string_view kFlags = "#012346aBfghijJlLMnNOpqRsSvVZ";
    if (kWithValue.find(c) != std::string_view::npos) return Opt::SkipValue;
    if (kFlags.find(c) != std::string_view::npos) return Opt::Flag;
    return std::nullopt;
}

// ---- the walk -------------------------------------------------------------------

struct Walk {
    bool allow_file_reading;
    std::uint64_t max_file_size;
    CurlCommand cmd;
    std::optional<std::string> explicit_method;
    bool implied_post = false;
    bool get_mode = false;
    bool head_mode = false;
    bool json_data = false;
    struct Piece {
        std::string text;
        bool json;
    };
    std::vector<Piece> pieces;

    std::optional<std::string> file_text(std::string_view value) {
        return read_curl_data_file(value, allow_file_reading, cmd.local_files, max_file_size);
    }

    void add_piece(std::string text, bool json = false) {
        implied_post = true;
        // curl joins data options with "&", and --json pieces directly
        if (json && !pieces.empty() && pieces.back().json) pieces.back().text += text;
        else pieces.push_back(Piece{std::move(text), json});
    }

    bool has_header(std::string_view name) const {
        for (const auto& h : cmd.headers)
            if (text::iequals_ascii(h.first, name)) return true;
        return false;
    }

    void header(std::string_view arg) {
        const std::size_t colon = arg.find(':');
        if (colon == std::string_view::npos) return;
        std::string name(text::trim(arg.substr(0, colon)));
        std::string value(text::trim(arg.substr(colon + 1)));
        if (text::iequals_ascii(name, "accept-encoding"))
            std::erase_if(cmd.headers, [](const auto& h) { return text::iequals_ascii(h.first, "accept-encoding"); });
        cmd.headers.emplace_back(std::move(name), std::move(value));
    }

    // --data-urlencode: "content", "=content", "name=content", "@file" or
    // "name@file"; whichever of "=" and "@" comes first decides.
    std::string urlencoded(std::string_view arg) {
        const std::size_t p = arg.find_first_of("=@");
        if (p == std::string_view::npos) return url::percent_encode(arg);
        const std::string_view name = arg.substr(0, p);
        const std::string prefix = name.empty() ? std::string() : std::string(name) + "=";
        if (arg[p] == '=') return prefix + url::percent_encode(arg.substr(p + 1));
        const std::string reference(arg.substr(p));
        if (auto content = file_text(reference)) return prefix + url::percent_encode(text::trim(*content));
        if (name.empty()) return std::string(arg);
        return prefix + url::percent_encode(reference);
    }

    void candidate(std::string_view arg) {
        if (arg.find("://") != std::string_view::npos ||
            (!arg.empty() && arg.front() != '-' && arg.find('/') != std::string_view::npos))
            cmd.url = std::string(arg);
    }

    void apply(Opt opt, std::string_view value) {
        switch (opt) {
            case Opt::Request: explicit_method = std::string(value); break;
            case Opt::Header: header(value); break;
            case Opt::Data: add_piece(file_text(value).value_or(std::string(value))); break;
            case Opt::DataRaw: add_piece(std::string(value)); break;
            case Opt::DataUrlencode: add_piece(urlencoded(value)); break;
            case Opt::Json:
                json_data = true;
                add_piece(file_text(value).value_or(std::string(value)), true);
                break;
            case Opt::Form: {
                implied_post = true;
                const std::size_t eq = value.find('=');
                if (eq != std::string_view::npos)
                    cmd.form_fields.emplace_back(std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)));
                break;
            }
            case Opt::User: {
                const std::size_t colon = value.find(':');
                if (colon == std::string_view::npos) break;
                cmd.user = std::string(value.substr(0, colon));
                cmd.password = std::string(value.substr(colon + 1));
                break;
            }
            case Opt::Url: cmd.url = std::string(value); break;
            case Opt::Insecure: cmd.insecure = true; break;
            case Opt::Compressed:
                if (!has_header("accept-encoding")) cmd.headers.emplace_back("Accept-Encoding", "gzip, deflate");
                break;
            case Opt::Get: get_mode = true; break;
            case Opt::Head: head_mode = true; break;
            case Opt::SkipValue:
            case Opt::Flag: break;
        }
    }

    void run(const std::vector<std::string>& args) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view arg = args[i];
            // the option's argument: joined to it, else the next word
            auto value_after = [&](std::size_t joined_at) -> std::optional<std::string_view> {
                if (joined_at < arg.size()) return arg.substr(joined_at);
                if (i + 1 < args.size()) return std::string_view(args[++i]);
                return std::nullopt;
            };
            if (arg.size() > 2 && arg.substr(0, 2) == "--") {
                const auto opt = long_option(arg);
                if (!opt) {
                    candidate(arg);
                } else if (!takes_value(*opt)) {
                    apply(*opt, {});
                } else if (i + 1 < args.size()) {
                    apply(*opt, args[++i]);
                }
                continue;
            }
            if (arg.size() > 1 && arg.front() == '-' && arg[1] != '-') {
                // a cluster of short options; the first that takes an
                // argument ends it
                for (std::size_t k = 1; k < arg.size(); ++k) {
                    const auto opt = short_option(arg[k]);
                    if (!opt) {
                        if (k == 1) candidate(arg);
                        break;
                    }
                    if (!takes_value(*opt)) {
                        apply(*opt, {});
                        continue;
                    }
                    if (auto value = value_after(k + 1)) apply(*opt, *value);
                    break;
                }
                continue;
            }
            candidate(arg);
        }
    }

    void finish() {
        std::string joined;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k > 0) joined += '&';
            joined += pieces[k].text;
        }
        if (get_mode) {
            if (!pieces.empty()) {
                cmd.url += cmd.url.find('?') == std::string::npos ? '?' : '&';
                cmd.url += joined;
            }
        } else if (!pieces.empty()) {
            cmd.body = std::move(joined);
        }
        if (json_data) {
            if (!has_header("content-type")) cmd.headers.emplace_back("Content-Type", "application/json");
            if (!has_header("accept")) cmd.headers.emplace_back("Accept", "application/json");
        }
        if (explicit_method) cmd.method = *explicit_method;
        else if (head_mode) cmd.method = "HEAD";
        else if (get_mode) cmd.method = "GET";
        else cmd.method = implied_post ? "POST" : "GET";
    }
};

// Reads a regular file of at most `max_size` bytes through one descriptor
// (so what is checked is what is read); none otherwise.
std::optional<std::string> read_regular_file(const std::string& path, std::uint64_t max_size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > max_size) return std::nullopt;
    std::string out;
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // the file may have grown since fstat
        if (out.size() + static_cast<std::size_t>(n) > max_size) return std::nullopt;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

std::vector<std::string> split_curl_arguments(std::string_view text) {
    std::string_view s = text::trim(text);
    if (s.substr(0, 5) == "curl ") s.remove_prefix(5);

    enum class Mode { Plain, Single, Double, AnsiC };
    Mode mode = Mode::Plain;
    std::vector<std::string> args;
    std::string word;
    bool in_word = false;  // a quote opened counts, so '' is an (empty) word
    auto end_word = [&] {
        if (in_word) args.push_back(std::move(word));
        word.clear();
        in_word = false;
    };

    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        switch (mode) {
            case Mode::Single:
                if (c == '\'') mode = Mode::Plain;
                else word += c;
                ++i;
                continue;
            case Mode::AnsiC:
                if (c == '\'') {
                    mode = Mode::Plain;
                    ++i;
                } else if (c == '\\' && i + 1 < s.size()) {
                    i += 1 + ansi_c_escape(s, i + 1, word);
                } else {
                    word += c;
                    ++i;
                }
                continue;
            case Mode::Double:
                if (c == '"') {
                    mode = Mode::Plain;
                    ++i;
                } else if (c == '\\' && i + 1 < s.size()) {
                    // inside double quotes only these lose their backslash
                    const char n = s[i + 1];
                    if (const std::size_t cont = line_continuation(s, i + 1)) {
                        i += 1 + cont;
                    } else if (n == '$' || n == '`' || n == '"' || n == '\\') {
                        word += n;
                        i += 2;
                    } else {
                        word += c;
                        ++i;
                    }
                } else {
                    word += c;
                    ++i;
                }
                continue;
            case Mode::Plain: break;
        }
        if (c == '\\') {
            if (const std::size_t cont = line_continuation(s, i + 1)) {
                i += 1 + cont;
            } else if (i + 1 < s.size()) {
                word += s[i + 1];
                in_word = true;
                i += 2;
            } else {
                ++i;  // a backslash at the very end escapes nothing
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            mode = c == '\'' ? Mode::Single : Mode::Double;
            in_word = true;
            ++i;
            continue;
        }
        if (c == '$' && i + 1 < s.size() && s[i + 1] == '\'') {
            mode = Mode::AnsiC;
            in_word = true;
            i += 2;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = next_char(s, i, cp);
        if (text::is_white_space(cp)) {
            end_word();
        } else {
            word.append(s.substr(i, len));
            in_word = true;
        }
        i += len;
    }
    end_word();
    return args;
}

std::optional<std::string> read_curl_data_file(std::string_view value, bool allow_file_reading,
                                               std::vector<std::string>& local_files, std::uint64_t max_file_size) {
    if (value.size() < 2 || value.front() != '@') return std::nullopt;
    std::string path(value.substr(1));
    local_files.push_back(path);
    if (!allow_file_reading) return std::nullopt;
    auto content = read_regular_file(path, max_file_size);
    if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
    return content;
}

AppResult<CurlCommand> parse_curl_command(std::string_view text, bool allow_file_reading,
                                          std::uint64_t max_file_size) {
    const auto args = split_curl_arguments(text);
    Walk walk{allow_file_reading, max_file_size, {}, {}, false, false, false, false, {}};
    walk.run(args);
    if (walk.cmd.url.empty()) {
        // the arguments may hold credentials: only their number is logged
        LOG_DEBUG("cURL command without a URL among its {} arguments", args.size());
        return err(AppError::parse("No URL found in curl command"));
    }
    walk.finish();
    return std::move(walk.cmd);
}

AppResult<CurlCommand> parse_curl_worker(std::string text, std::uint64_t max_body_size) {
    return parse_curl_command(text, true, max_body_size);
}

}  // namespace corvane_client::import_

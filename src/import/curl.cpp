/*
 * Turns a pasted curl command line into a request draft. The text is split into words, and one
 * pass over them matches options against the tables and collects the results in a CurlCommand,
 * along with data pieces and flags that cannot be settled yet. Once every word was seen, a
 * finishing step builds the URL, body, default headers and method, because options may come in any
 * order. A separate function maps the finished command to a draft. Names of data files are
 * recorded even when reading is not allowed, so that a caller can ask about them.
 */
#include "import/curl.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "common/helpers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "import/shell_words.hpp"

namespace corvane_client::import_ {
namespace {

static constexpr std::string_view kLogTarget = "corvane_client::import::curl";

// ---- the option table -----------------------------------------------------------

enum class Opt {
    Request,
    Header,
    Data,           // "@file" names a file whose line breaks are dropped
    DataBinary,     // "@file" names a file taken as it is
    DataRaw,        // taken literally
    DataUrlencode,
    Json,
    Form,
    FormString,     // taken literally
    User,
    Url,
    UrlQuery,
    Upload,
    Cookie,
    UserAgent,
    Referer,
    OAuth2Bearer,
    Basic,
    Digest,
    Insecure,
    Compressed,
    Get,
    Head,
    SkipValue,      // curl option with an argument the import does not use
    Flag,           // curl option without argument the import does not use
};

// An Opt that is not listed counts as taking an argument. SkipValue relies on this: its argument
// must be consumed although nothing uses it. A new option without argument has to be added to the
// list.
bool takes_value(Opt o) {
    switch (o) {
        case Opt::Basic:
        case Opt::Digest:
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

// Names are compared whole, so "--head" is not mistaken for "--header", and a shortened spelling
// is not recognised.
constexpr LongOption kLongOptions[] = {
    {"--request", Opt::Request},
    {"--header", Opt::Header},
    {"--data", Opt::Data},
    {"--data-ascii", Opt::Data},
    {"--data-binary", Opt::DataBinary},
    {"--data-raw", Opt::DataRaw},
    {"--data-urlencode", Opt::DataUrlencode},
    {"--json", Opt::Json},
    {"--form", Opt::Form},
    {"--form-string", Opt::FormString},
    {"--user", Opt::User},
    {"--url", Opt::Url},
    {"--url-query", Opt::UrlQuery},
    {"--upload-file", Opt::Upload},
    {"--cookie", Opt::Cookie},
    {"--user-agent", Opt::UserAgent},
    {"--referer", Opt::Referer},
    {"--oauth2-bearer", Opt::OAuth2Bearer},
    {"--basic", Opt::Basic},
    {"--digest", Opt::Digest},
    {"--insecure", Opt::Insecure},
    {"--compressed", Opt::Compressed},
    {"--get", Opt::Get},
    {"--head", Opt::Head},
};

// curl's long options that take an argument, apart from those above.
constexpr std::string_view kLongWithValue[] = {
    "--abstract-unix-socket", "--alt-svc", "--aws-sigv4", "--cacert", "--capath", "--cert", "--cert-type",
    "--ciphers", "--config", "--connect-timeout", "--connect-to", "--continue-at", "--cookie-jar",
    "--create-file-mode", "--crlfile", "--curves", "--delegation", "--dns-interface", "--dns-ipv4-addr",
    "--dns-ipv6-addr", "--dns-servers", "--doh-url", "--dump-header", "--egd-file", "--engine", "--etag-compare",
    "--etag-save", "--expect100-timeout", "--ftp-account", "--ftp-alternative-to-user",
    "--ftp-method", "--ftp-port", "--ftp-ssl-ccc-mode", "--happy-eyeballs-timeout-ms", "--haproxy-clientip",
    "--hostpubmd5", "--hostpubsha256", "--hsts", "--interface", "--ip-tos", "--keepalive-time", "--key",
    "--key-type", "--krb", "--libcurl", "--limit-rate", "--local-port", "--login-options", "--mail-auth",
    "--mail-from", "--mail-rcpt", "--max-filesize", "--max-redirs", "--max-time", "--mptcp-ids", "--netrc-file",
    "--noproxy", "--output", "--output-dir", "--parallel-max", "--pass", "--pinnedpubkey",
    "--preproxy", "--proto", "--proto-default", "--proto-redir", "--proxy", "--proxy-cacert", "--proxy-capath",
    "--proxy-cert", "--proxy-cert-type", "--proxy-ciphers", "--proxy-crlfile", "--proxy-header", "--proxy-key",
    "--proxy-key-type", "--proxy-pass", "--proxy-pinnedpubkey", "--proxy-service-name", "--proxy-tls13-ciphers",
    "--proxy-tlsauthtype", "--proxy-tlspassword", "--proxy-tlsuser", "--proxy-user", "--proxy1.0", "--pubkey",
    "--quote", "--random-file", "--range", "--rate", "--request-target", "--resolve", "--retry",
    "--retry-delay", "--retry-max-time", "--sasl-authzid", "--service-name", "--socks4", "--socks4a", "--socks5",
    "--socks5-gssapi-service", "--socks5-hostname", "--speed-limit", "--speed-time", "--stderr",
    "--telnet-option", "--tftp-blksize", "--time-cond", "--tls-max", "--tls13-ciphers", "--tlsauthtype",
    "--tlspassword", "--tlsuser", "--trace", "--trace-ascii", "--trace-config", "--unix-socket",
    "--variable", "--vlan-priority", "--write-out",
};

// Options without argument that the import ignores, such as "--silent", are in neither table. They
// give nullopt, and the walk hands them to candidate, which passes over a word that starts with
// "-" and has no "://".
std::optional<Opt> long_option(std::string_view arg) {
    for (const auto& o : kLongOptions)
        if (o.name == arg) return o.opt;
    for (auto name : kLongWithValue)
        if (name == arg) return Opt::SkipValue;
    return std::nullopt;
}

// The cases are tried before the two letter lists, so a letter that stands in both is decided by
// its case.
std::optional<Opt> short_option(char c) {
    switch (c) {
        case 'X': return Opt::Request;
        case 'H': return Opt::Header;
        case 'd': return Opt::Data;
        case 'F': return Opt::Form;
        case 'u': return Opt::User;
        case 'T': return Opt::Upload;
        case 'b': return Opt::Cookie;
        case 'A': return Opt::UserAgent;
        case 'e': return Opt::Referer;
        case 'k': return Opt::Insecure;
        case 'G': return Opt::Get;
        case 'I': return Opt::Head;
        default: break;
    }
    static constexpr std::string_view kWithValue = "cCDEKmoPQrtUwxyYz";
    static constexpr std::string_view kFlags = "#012346aBfghijJlLMnNOpqRsSvVZ";
    // Knowing that an unused option has an argument matters: in "-o out.html" the second word
    // would otherwise pass looks_like_host and replace the URL.
    if (kWithValue.find(c) != std::string_view::npos) return Opt::SkipValue;
    if (kFlags.find(c) != std::string_view::npos) return Opt::Flag;
    return std::nullopt;
}

// ---- URLs -------------------------------------------------------------------------

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Where the path of a URL (with or without scheme) begins and ends: after
// the authority, and before the query or fragment.
std::pair<std::size_t, std::size_t> path_span(std::string_view url) {
    const std::size_t scheme = url.find("://");
    // Without a scheme the authority starts at the first character, so "a.test/x" is handled like
    // a full URL.
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find_first_of("?#", authority), url.size());
    const std::size_t start = std::min(url.find('/', authority), end);
    return {start, end};
}

// Adds a query piece before any fragment: curl never sends the fragment, so
// data that lands behind it would be lost.
void append_query(std::string& url, std::string_view piece) {
    const std::size_t hash = std::min(url.find('#'), url.size());
    // Only the part before the fragment is searched, since a "?" behind "#" does not start a
    // query.
    const bool has_query = url.substr(0, hash).find('?') != std::string::npos;
    std::string insert = std::string(has_query ? "&" : "?") + std::string(piece);
    if (has_query && hash > 0 && (url[hash - 1] == '?' || url[hash - 1] == '&')) insert.erase(0, 1);
    url.insert(hash, insert);
}

// A word without scheme that names a host: "example.com", "localhost",
// "localhost:8080", "user@host.test", "[::1]:80", optionally with a path.
bool looks_like_host(std::string_view word) {
    std::string_view host = word.substr(0, std::min(word.find_first_of("/?#"), word.size()));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') return host.find(']') != std::string_view::npos;
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // "key:" and "key:value" fail here, as a port needs at least one character and digits
        // only.
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        host = host.substr(0, colon);
        // A numeric port is proof enough for a name without a dot: "api:3000" is accepted while
        // "api" alone is not.
        if (!host.empty()) return true;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    const bool host_chars = std::all_of(host.begin(), host.end(), [](char c) {
        // Bytes from 0x80 up are let through so that host names written in UTF-8 are recognised.
        return static_cast<unsigned char>(c) >= 0x80 || is_ascii_alnum(c) || c == '.' || c == '-' || c == '_';
    });
    // The dot requirement keeps ordinary stray words from being taken as the URL; localhost is the
    // one exception.
    return host_chars && (host.find('.') != std::string_view::npos || text::iequals_ascii(host, "localhost"));
}

// --url-query encoding: unreserved characters stay, a blank becomes "+",
// every other byte "%" and two lower-case hex digits.
std::string query_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : s) {
        // The unsigned copy is needed for the table index below, because a plain char may be
        // negative for bytes from 0x80 up. "a b/c" comes out as "a+b%2fc".
        const auto u = static_cast<unsigned char>(c);
        if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// ---- form fields ---------------------------------------------------------------------

// A value in double quotes as curl reads it inside -F: backslash escapes
// the next character. `i` is at the opening quote and ends after the closing
// one (or at the end).
std::string quoted_form_value(std::string_view s, std::size_t& i) {
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        // Stepping over the backslash takes the next character as it is, so an escaped quote does
        // not end the value. A backslash at the very end has nothing to escape and is kept.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    // Without a closing quote the rest of the text is the value, and `i` already stands at the
    // end.
    if (i < s.size()) ++i;
    return out;
}

// The headers and encoder parameters have no field in FormContent. They are listed so that a type
// value ends in front of them.
constexpr std::string_view kFormParameters[] = {"type=", "filename=", "headers=", "encoder="};

// The name of the parameter that starts at `i` (after blanks), if any.
std::optional<std::string_view> form_parameter_at(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    for (auto p : kFormParameters)
        if (s.substr(i, p.size()) == p) return p;
    return std::nullopt;
}

// "name=content" of -F: the content is "@path", "<path" or text, each
// optionally quoted and followed by ";type=…", ";filename=…" and the like.
// Unknown parameters are dropped, as curl does.
struct FormContent {
    char kind = 0;  // '@', '<' or 0 for text
    std::string value;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

// "@a.png;type=image/png;filename=b.png" gives kind '@', value "a.png", type "image/png" and
// filename "b.png". At the top of each loop round `i` stands at a ';' or the text has ended.
FormContent parse_form_content(std::string_view content) {
    FormContent out;
    std::size_t i = 0;
    if (!content.empty() && (content.front() == '@' || content.front() == '<')) {
        out.kind = content.front();
        i = 1;
    }
    if (i < content.size() && content[i] == '"') {
        out.value = quoted_form_value(content, i);
        // Anything between the closing quote and the next ';' is skipped.
        i = std::min(content.find(';', i), content.size());
    } else {
        const std::size_t semi = std::min(content.find(';', i), content.size());
        out.value = std::string(content.substr(i, semi - i));
        i = semi;
    }
    while (i < content.size()) {
        ++i;  // the ';'
        // The lookup passes over blanks without moving `i`, so the loop below has to skip them
        // itself before the parameter's length is added.
        const auto param = form_parameter_at(content, i);
        while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
        // An unknown parameter is passed over up to the next ';', even when that ';' stands inside
        // quotes.
        if (!param) {
            i = std::min(content.find(';', i), content.size());
            continue;
        }
        i += param->size();
        std::string value;
        if (*param == "type=") {
            // a type runs on up to the next known parameter ("a/b;x" is one)
            std::size_t end = i;
            // In "type=a/b;x=1;filename=c" the first ';' is followed by no known parameter, so the
            // search goes on and stops before "filename=". The type becomes "a/b;x=1".
            while ((end = std::min(content.find(';', end), content.size())) < content.size() &&
                   !form_parameter_at(content, end + 1))
                ++end;
            value = std::string(content.substr(i, end - i));
            i = end;
        } else if (i < content.size() && content[i] == '"') {
            value = quoted_form_value(content, i);
            i = std::min(content.find(';', i), content.size());
        } else {
            const std::size_t end = std::min(content.find(';', i), content.size());
            value = std::string(content.substr(i, end - i));
            i = end;
        }
        // Values of the other known parameters were read only to move `i` past them.
        if (*param == "type=") out.content_type = std::move(value);
        else if (*param == "filename=") out.filename = std::move(value);
    }
    return out;
}

// ---- the walk -------------------------------------------------------------------

struct Walk {
    // The struct is built as an aggregate from this member and the next, in this order, so new
    // members belong behind them.
    bool allow_file_reading;
    std::uint64_t max_file_size;
    CurlCommand cmd;
    std::optional<std::string> explicit_method;
    // Set by data and form options, it decides the method only when no stronger choice was made;
    // see finish.
    bool implied_post = false;
    bool get_mode = false;
    bool head_mode = false;
    bool json_data = false;
    struct Piece {
        std::string text;  // as read
        std::string sent;  // as curl sends it
        bool json;
    };
    // Each piece is kept in two forms: text ends up in cmd.body and sent in cmd.wire_body. They
    // differ only where a file given with -d held line breaks.
    std::vector<Piece> pieces;
    std::vector<std::string> url_queries;
    bool uploading = false;
    std::optional<std::string> upload_content;

    // The value must start with "@", which is why callers holding a bare path put one in front. As
    // a side effect the path is added to cmd.local_files, even when nothing is returned.
    std::optional<std::string> file_text(std::string_view value) {
        return read_curl_data_file(value, allow_file_reading, cmd.local_files, max_file_size);
    }

    void add_piece(std::string text, bool json = false) { add_piece(text, text, json); }
    void add_piece(std::string text, std::string sent, bool json) {
        // Even an empty data value counts, so `-d ""` leads to a POST with an empty body.
        implied_post = true;
        // curl joins data options with "&", and --json pieces directly
        if (json && !pieces.empty() && pieces.back().json) {
            // `--json '{"a":' --json '1}'` ends up as the single piece {"a":1}. Only neighbouring
            // --json pieces merge; a -d between them keeps them apart.
            pieces.back().text += text;
            pieces.back().sent += sent;
        } else {
            pieces.push_back(Piece{std::move(text), std::move(sent), json});
        }
    }

    // -d and --data-ascii: a file's carriage returns and line feeds are
    // dropped; literal text is sent as written.
    void data(std::string_view value) {
        auto content = file_text(value);
        // An absent result means literal text or a file that was not read. In the second case the
        // "@path" reference itself becomes the data.
        if (!content) return add_piece(std::string(value));
        std::string sent = *content;
        // Only the copy loses its line breaks: a file holding "a", a line feed and "b" keeps them
        // in text and sends "ab".
        std::erase_if(sent, [](char c) { return c == '\r' || c == '\n'; });
        add_piece(std::move(*content), std::move(sent), false);
    }

    // It sees just the headers added so far, so a final answer is possible only after the whole
    // command was walked.
    bool has_header(std::string_view name) const {
        for (const auto& h : cmd.headers)
            if (text::iequals_ascii(h.first, name)) return true;
        return false;
    }

    // "Name: value" adds a header, "Name:" removes curl's own header of that
    // name, "Name;" is a header with an empty value.
    void header(std::string_view arg) {
        // The first colon separates the two parts: "X-Time: 10:30" has the value "10:30".
        const std::size_t colon = arg.find(':');
        if (colon == std::string_view::npos) {
            // The length check keeps a lone ";" from counting as a header. Other arguments without
            // a colon are ignored.
            if (arg.size() > 1 && arg.back() == ';') {
                const std::string_view name = text::trim(arg.substr(0, arg.size() - 1));
                if (!name.empty()) cmd.headers.emplace_back(std::string(name), std::string());
            }
            return;
        }
        std::string name(text::trim(arg.substr(0, colon)));
        std::string value(text::trim(arg.substr(colon + 1)));
        if (value.empty()) {
            // The name is only noted here. Headers that were already added under it stay; the note
            // later holds back the defaults of that name.
            if (!name.empty()) cmd.removed_headers.push_back(std::move(name));
            return;
        }
        // An explicit value replaces an earlier one, including the one from --compressed, which in
        // turn adds nothing when this header came first. Other names may repeat.
        if (text::iequals_ascii(name, "accept-encoding"))
            std::erase_if(cmd.headers, [](const auto& h) { return text::iequals_ascii(h.first, "accept-encoding"); });
        cmd.headers.emplace_back(std::move(name), std::move(value));
    }

    // --data-urlencode and --url-query: "content", "=content",
    // "name=content", "@file" or "name@file"; whichever of "=" and "@" comes
    // first decides. --data-urlencode trims a file's content.
    std::string encoded(std::string_view arg, std::string (*encode)(std::string_view), bool trim_file) {
        // In "a=b@c" the "=" comes first, so "b@c" is content; in "a@b=c" the "@" comes first, so
        // "b=c" is a file name.
        const std::size_t p = arg.find_first_of("=@");
        if (p == std::string_view::npos) return encode(arg);
        const std::string_view name = arg.substr(0, p);
        const std::string prefix = name.empty() ? std::string() : std::string(name) + "=";
        if (arg[p] == '=') return prefix + encode(arg.substr(p + 1));
        // The reference keeps its "@", which file_text needs to take it as a file.
        const std::string reference(arg.substr(p));
        if (auto content = file_text(reference))
            return prefix + encode(trim_file ? text::trim(*content) : std::string_view(*content));
        // For a file that was not read, "@file" stays unencoded as a readable reference, while
        // "name@file" keeps its name and gets the reference encoded.
        if (name.empty()) return std::string(arg);
        return prefix + encode(reference);
    }

    // --url-query also takes "+content" as it is.
    std::string url_query(std::string_view arg) {
        if (!arg.empty() && arg.front() == '+') return std::string(arg.substr(1));
        return encoded(arg, query_encode, false);
    }

    void form(std::string_view value, bool literal) {
        implied_post = true;
        // An argument without "=" adds no part, though the command still counts as a POST.
        const std::size_t eq = value.find('=');
        if (eq == std::string_view::npos) return;
        CurlFormPart part{std::string(value.substr(0, eq)), false, std::string(value.substr(eq + 1)), {}, {}};
        if (!literal) {
            auto content = parse_form_content(value.substr(eq + 1));
            part.content_type = std::move(content.content_type);
            if (content.kind == '@') {
                part.is_file = true;
                part.value = std::move(content.value);
                part.filename = std::move(content.filename);
                // A file part is not read here. Its path goes to a list of its own, apart from
                // local_files, and curl_files_to_confirm joins the two.
                cmd.form_files.push_back(part.value);
            } else if (content.kind == '<') {
                auto text = file_text("@" + content.value);
                // When the file could not be read, the part keeps "<path" as its text.
                part.value = text ? std::move(*text) : "<" + content.value;
            } else {
                part.value = std::move(content.value);
            }
        }
        // form_fields is the plain view of form_parts, with the same entries in the same order. It
        // has to be filled first, because the next line moves the part away.
        cmd.form_fields.emplace_back(part.name, part.is_file ? "@" + part.value : part.value);
        cmd.form_parts.push_back(std::move(part));
    }

    void user(std::string_view value) {
        const std::size_t colon = value.find(':');
        // The two spellings exclude each other, and the last -u wins, so each branch clears what
        // the other one sets. "ann" has no password at all, while "ann:" has an empty one.
        if (colon == std::string_view::npos) {
            cmd.user.reset();
            cmd.password.reset();
            cmd.user_without_password = std::string(value);
            return;
        }
        cmd.user_without_password.reset();
        // Only the first colon separates: "ann:a:b" gives the password "a:b".
        cmd.user = std::string(value.substr(0, colon));
        cmd.password = std::string(value.substr(colon + 1));
    }

    // -T: "-" and "." read standard input, which a pasted command has not.
    void upload(std::string_view path) {
        // Set before the path is judged, since an upload from standard input still makes the
        // method PUT. The resets below let a later -T replace an earlier one.
        uploading = true;
        cmd.upload_file.reset();
        upload_content.reset();
        if (path.empty() || path == "-" || path == ".") return;
        cmd.upload_file = std::string(path);
        upload_content = file_text("@" + std::string(path));
    }

    // -b: a "name=value" text; a value without "=" names a cookie file,
    // which the import neither reads nor records.
    void cookie(std::string_view value) {
        if (value.find('=') == std::string_view::npos) return;
        // Repeated options add up: `-b a=1 -b b=2` gives "a=1;b=2".
        if (cmd.cookie) *cmd.cookie += ';';
        else cmd.cookie.emplace();
        *cmd.cookie += value;
    }

    void candidate(std::string_view arg) {
        // A word with "://" always qualifies; others must not start with "-" and need a "/" or the
        // look of a host. Each match overwrites the URL, so the last one stays, and --url takes
        // part in the same way.
        if (arg.find("://") != std::string_view::npos ||
            (!arg.empty() && arg.front() != '-' && (arg.find('/') != std::string_view::npos || looks_like_host(arg))))
            cmd.url = std::string(arg);
    }

    void apply(Opt opt, std::string_view value) {
        switch (opt) {
            case Opt::Request: explicit_method = std::string(value); break;
            case Opt::Header: header(value); break;
            case Opt::Data: data(value); break;
            // value_or keeps the argument as written, "@path" included, when no file content came
            // back.
            case Opt::DataBinary: add_piece(file_text(value).value_or(std::string(value))); break;
            case Opt::DataRaw: add_piece(std::string(value)); break;
            case Opt::DataUrlencode: add_piece(encoded(value, url::percent_encode, true)); break;
            case Opt::Json:
                // The matching headers are not added yet, as a later -H may still supply them.
                json_data = true;
                add_piece(file_text(value).value_or(std::string(value)), true);
                break;
            case Opt::Form: form(value, false); break;
            case Opt::FormString: form(value, true); break;
            case Opt::User: user(value); break;
            case Opt::Url: cmd.url = std::string(value); break;
            case Opt::UrlQuery: url_queries.push_back(url_query(value)); break;
            case Opt::Upload: upload(value); break;
            case Opt::Cookie: cookie(value); break;
            case Opt::UserAgent: cmd.user_agent = std::string(value); break;
            case Opt::Referer: {
                // ";auto" asks curl to set the Referer on redirects as well
                std::string_view referer = value;
                if (referer.size() >= 5 && referer.substr(referer.size() - 5) == ";auto")
                    referer.remove_suffix(5);
                if (referer.empty()) cmd.referer.reset();
                else cmd.referer = std::string(referer);
                break;
            }
            case Opt::OAuth2Bearer: cmd.bearer_token = std::string(value); break;
            case Opt::Basic: cmd.auth_scheme = CurlAuthScheme::Basic; break;
            case Opt::Digest: cmd.auth_scheme = CurlAuthScheme::Digest; break;
            case Opt::Insecure: cmd.insecure = true; break;
            case Opt::Compressed:
                if (!has_header("accept-encoding")) cmd.headers.emplace_back("Accept-Encoding", "gzip, deflate");
                break;
            case Opt::Get: get_mode = true; break;
            case Opt::Head: head_mode = true; break;
            // The argument of a skipped option was already consumed by run, which is all that is
            // needed.
            case Opt::SkipValue:
            case Opt::Flag: break;
        }
    }

    void run(const std::vector<std::string>& args) {
        // The index also moves inside the loop whenever an option takes the next word, so an
        // argument is not examined again as an option or URL.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view arg = args[i];
            // the option's argument: joined to it, else the next word
            auto value_after = [&](std::size_t joined_at) -> std::optional<std::string_view> {
                // In "-XPOST" the argument starts right behind the letter; in "-X POST" nothing is
                // joined and the next word is taken.
                if (joined_at < arg.size()) return arg.substr(joined_at);
                if (i + 1 < args.size()) return std::string_view(args[++i]);
                return std::nullopt;
            };
            // A bare "--" is too short for this branch and is excluded from the next one, so it
            // reaches candidate and is ignored.
            if (arg.size() > 2 && arg.substr(0, 2) == "--") {
                const auto opt = long_option(arg);
                if (!opt) {
                    candidate(arg);
                } else if (!takes_value(*opt)) {
                    apply(*opt, {});
                } else if (i + 1 < args.size()) {
                    // An option at the end of the command that lacks its argument is dropped.
                    apply(*opt, args[++i]);
                }
                continue;
            }
            if (arg.size() > 1 && arg.front() == '-' && arg[1] != '-') {
                // a cluster of short options; the first that takes an
                // argument ends it
                for (std::size_t k = 1; k < arg.size(); ++k) {
                    // "-kXPOST" applies Insecure for k, then X takes the remaining "POST" and ends
                    // the cluster.
                    const auto opt = short_option(arg[k]);
                    if (!opt) {
                        // Only an unknown first letter makes the word a possible URL. Further in,
                        // the options already applied stay and the rest of the cluster is dropped.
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

    // The member pointer lets one loop join either form of the pieces. Empty pieces keep their
    // place: "a" and "" give "a&".
    static std::string joined(const std::vector<Piece>& pieces, std::string Piece::*member) {
        std::string out;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k > 0) out += '&';
            out += pieces[k].*member;
        }
        return out;
    }

    // Runs once, after run and with a URL that is not empty. The steps build on each other:
    // queries go into the URL before its path is completed for an upload.
    void finish() {
        for (const auto& q : url_queries) append_query(cmd.url, q);
        if (get_mode) {
            // With -G the data goes into the URL in its sent form, behind the --url-query pieces,
            // and no body is set from it.
            if (!pieces.empty()) append_query(cmd.url, joined(pieces, &Piece::sent));
        } else if (!pieces.empty()) {
            cmd.body = joined(pieces, &Piece::text);
            cmd.wire_body = joined(pieces, &Piece::sent);
        }
        if (cmd.upload_file) {
            // curl names the uploaded file in a URL that ends in "/"
            const auto [start, end] = path_span(cmd.url);
            if (start == end || cmd.url[end - 1] == '/') {
                const std::string name = std::filesystem::path(*cmd.upload_file).filename().string();
                cmd.url.insert(end, (start == end ? "/" : "") + name);
            }
            // The content of an upload takes the place of a body from data options. If the file
            // was not read, the body stays as it was.
            if (upload_content) cmd.body = cmd.wire_body = std::move(upload_content);
        }
        // All headers are known by now, so the JSON defaults fill only the gaps, wherever --json
        // stood in the command.
        if (json_data) {
            if (!has_header("content-type")) cmd.headers.emplace_back("Content-Type", "application/json");
            if (!has_header("accept")) cmd.headers.emplace_back("Accept", "application/json");
        }
        // The first match wins. `-X PUT -d a=1` is a PUT, `-I -d a=1` a HEAD, `-G -d a=1` a GET,
        // and `-d a=1` alone a POST.
        if (explicit_method) cmd.method = *explicit_method;
        else if (head_mode) cmd.method = "HEAD";
        else if (uploading) cmd.method = "PUT";
        else if (get_mode) cmd.method = "GET";
        else cmd.method = implied_post ? "POST" : "GET";
    }
};

}  // namespace

// The leading "curl " is optional, so a list of bare arguments is accepted as well.
std::vector<std::string> split_curl_arguments(std::string_view text) {
    std::string_view s = text::trim(text);
    if (s.substr(0, 5) == "curl ") s.remove_prefix(5);
    return split_shell_words(s);
}

std::optional<std::string> read_curl_data_file(std::string_view value, bool allow_file_reading,
                                               std::vector<std::string>& local_files, std::uint64_t max_file_size) {
    // nullopt covers every case without content: literal text, a lone "@", reading not allowed, a
    // failed read or bytes that are not UTF-8. Callers tell these apart only by looking at the
    // value.
    if (value.size() < 2 || value.front() != '@') return std::nullopt;
    std::string path(value.substr(1));
    // Noted before the permission is checked, so a parse with reading turned off still lists the
    // files the command refers to.
    local_files.push_back(path);
    if (!allow_file_reading) return std::nullopt;
    auto content = read_regular_file(path, max_file_size);
    // The content goes on as text into bodies, queries and form parts, so other bytes are treated
    // like an unreadable file.
    if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
    return std::move(*content);
}

AppResult<CurlCommand> parse_curl_command(std::string_view text, bool allow_file_reading,
                                          std::uint64_t max_file_size) {
    // The walk takes views into these words, so they have to outlive run.
    const auto args = split_curl_arguments(text);
    Walk walk{allow_file_reading, max_file_size};
    walk.run(args);
    // Checked before finish, which appends to the URL and looks at its last path character.
    if (walk.cmd.url.empty()) {
        // the arguments may hold credentials: only their number is logged
        LOG_DEBUG("cURL command without a URL among its {} arguments", args.size());
        return err(AppError::parse("No URL found in curl command"));
    }
    walk.finish();
    return std::move(walk.cmd);
}

// The same parse with file reading turned on; the size limit applies to each file on its own.
AppResult<CurlCommand> parse_curl_worker(std::string text, std::uint64_t max_body_size) {
    return parse_curl_command(text, true, max_body_size);
}

std::vector<std::string> curl_files_to_confirm(const CurlCommand& command) {
    // Files read for their content come first, then the form's file parts, each in command order.
    // A path used twice is listed twice.
    std::vector<std::string> files = command.local_files;
    files.insert(files.end(), command.form_files.begin(), command.form_files.end());
    return files;
}

// Works on the command alone and reads no files. Where options compete, a header given with -H
// wins over the option that would set the same one.
models::RequestDraft curl_command_to_draft(const CurlCommand& command) {
    models::RequestDraft draft;
    draft.method = command.method;
    draft.url = command.url;
    if (draft.url.find("://") == std::string::npos)
        draft.url.insert(0, draft.url.rfind("//", 0) == 0 ? "http:" : "http://");

    // Serves both kinds of list: plain names, as in removed_headers, and pairs, whose first member
    // is compared.
    auto named = [](const auto& list, std::string_view name) {
        return std::any_of(list.begin(), list.end(), [&](const auto& item) {
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, std::string>)
                return text::iequals_ascii(item, name);
            else
                return text::iequals_ascii(item.first, name);
        });
    };
    // curl's own header for `name`: not when the command gives or removes one
    auto own = [&](std::string_view name) { return !named(command.headers, name) && !named(command.removed_headers, name); };

    for (const auto& [name, value] : command.headers) draft.headers.push_back({name, value, false});
    // an empty -A sends no User-Agent at all
    const bool no_agent = (command.user_agent && command.user_agent->empty()) || named(command.removed_headers, "user-agent");
    // The agent in the settings is cleared as well when the command removes the header with
    // "User-Agent:".
    if (no_agent) draft.config.user_agent.clear();
    // An agent given with -H is already among the headers, so adding this one too would send two.
    if (command.user_agent && !command.user_agent->empty() && own("user-agent"))
        draft.headers.push_back({"User-Agent", *command.user_agent, false});
    if (command.referer && own("referer")) draft.headers.push_back({"Referer", *command.referer, false});
    if (command.cookie && own("cookie")) draft.headers.push_back({"Cookie", *command.cookie, false});

    // Form parts win over data: when a command has both, the data is not used here.
    if (!command.form_parts.empty()) {
        models::DraftBody::Multipart multipart;
        for (const auto& part : command.form_parts) {
            if (part.is_file)
                multipart.fields.push_back({part.name, models::MultipartValue::File{part.value, part.filename}});
            else
                multipart.fields.push_back({part.name, models::MultipartValue::Text{part.value}});
        }
        draft.body = std::move(multipart);
    } else if (command.wire_body) {
        // curl's types: JSON for --json (its header is among the command's),
        // none for an upload (the tool's binary type stands in), form data
        // otherwise; a removed Content-Type leaves the type empty
        std::string type = command.upload_file ? "application/octet-stream" : "application/x-www-form-urlencoded";
        if (named(command.removed_headers, "content-type")) type.clear();
        // The sent form of the data is used, so the line breaks that -d drops from a file are
        // missing here too.
        draft.body = models::DraftBody::Raw{command.wire_body, std::move(type)};
    }

    // a given Authorization header is sent instead of curl's
    if (!named(command.headers, "authorization")) {
        // A bearer token is preferred when a user is given as well.
        if (command.bearer_token) {
            draft.auth = models::Auth::BearerToken{*command.bearer_token};
        } else if (command.user || command.user_without_password) {
            std::string user = command.user ? *command.user : *command.user_without_password;
            // A user given without a password gets an empty one, as the draft has no way here to
            // ask for it.
            std::string pass = command.password.value_or(std::string());
            // Basic also stands for a command that names no scheme.
            if (command.auth_scheme == CurlAuthScheme::Digest)
                draft.auth = models::Auth::Digest{std::move(user), std::move(pass)};
            else
                draft.auth = models::Auth::Basic{std::move(user), std::move(pass)};
        }
    }
    // Without -k the draft keeps its own default for certificate checks.
    if (command.insecure) draft.config.tls.verify_ssl = false;
    return draft;
}

}  // namespace corvane_client::import_

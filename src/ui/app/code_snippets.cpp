/*
 * Turns a request into source text that can be pasted and run: a shell command or a small program
 * in one of three languages. generate_code_snippet picks one builder by dialect; the builder reads
 * the request without changing it, collects pieces of text in output order and hands them to join.
 * Text from the request is quoted on the way, by shell_quote for cURL and by escape_control_chars,
 * mostly through string_literal, for the other dialects; JSON that has passed is_json_body may
 * stand unquoted in JavaScript. Nothing is kept between calls.
 */
#include "ui/app/code_snippets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/text.hpp"

namespace corvane_client::ui::app {

namespace {

using models::HttpMethod;
using models::HttpRequest;
using models::MultipartValue;

// The separator goes between parts and never after the last: "a", "b", "c" with ", " give "a, b,
// c", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// A JSON body is written as JSON (json=, JSON.stringify, .json()) when it
// looks like JSON and is JSON; everything else is sent as text.
bool is_json_body(std::string_view body) {
    // Trimming serves the test alone: the builders write the body with its outer whitespace. A
    // blank body must leave here, since front() and back() need at least one character.
    const std::string_view t = text::trim(body);
    if (t.empty()) return false;
    // Objects and arrays count, bare values do not: 42 or null is valid JSON but goes out as text.
    // The bracket test comes first and spares the parser; {a} has the shape and then fails accept,
    // which answers false instead of throwing.
    const bool shaped = (t.front() == '{' && t.back() == '}') || (t.front() == '[' && t.back() == ']');
    return shaped && nlohmann::json::accept(t);
}

// escape_control_chars adds no outer quotes, so the pair is set here.
std::string string_literal(std::string_view s) { return "\"" + escape_control_chars(s) + "\""; }

std::string method_text(const HttpMethod& m) { return std::string(models::http_method_name(m)); }

// ---- cURL -------------------------------------------------------------------------------

bool is_plain_token(std::string_view s) {
    // The parameter is unsigned char because std::isalnum is undefined for the negative values a
    // plain char can hold. Empty text is refused, as it would leave an option without its word.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// A file path after "name=@": curl splits the rest at ";" and ",", so such
// a path goes in curl's own double quotes.
std::string curl_form_file(std::string_view path) {
    if (path.find_first_of(";,\"\\") == std::string_view::npos) return std::string(path);
    std::string out = "\"";
    for (char c : path) {
        // Inside curl's quotes the double quote and the backslash take a backslash: a"b;c becomes
        // "a\"b;c". The caller still puts the shell's quotes around the result.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Two layers of quoting meet here: curl's own syntax inside, the shell's single quotes outside.
// The shell strips its layer first, so shell_quote has to be applied last.
std::string curl_snippet(const HttpRequest& r) {
    std::vector<std::string> parts{"curl"};
    const std::string method = method_text(r.method);
    // A plain token such as PATCH stays readable without quotes; any other method text becomes a
    // quoted shell word.
    if (r.method.kind != HttpMethod::Kind::Get) parts.push_back("-X " + (is_plain_token(method) ? method : shell_quote(method)));
    for (const auto& [name, value] : r.headers) parts.push_back("-H " + shell_quote(name + ": " + value));
    // An empty body is still a body and gives -d ''. rfind with position 0 tests the first
    // character alone, so a long body is not searched.
    if (r.body) {
        // -d reads a file for a value that starts with "@"; --data-raw never does.
        parts.push_back((r.body->rfind('@', 0) == 0 ? "--data-raw " : "-d ") + shell_quote(*r.body));
    }
    for (const auto& field : r.multipart_fields) {
        if (const auto* file = std::get_if<MultipartValue::File>(&field.value.value)) {
            parts.push_back("-F " + shell_quote(field.name + "=@" + curl_form_file(file->path)));
        } else {
            const auto& text = std::get<MultipartValue::Text>(field.value.value).text;
            // -F reads "@file" and "<file" values and ";type=" parameters;
            // --form-string takes the value as it is.
            const bool special = !text.empty() && (text[0] == '@' || text[0] == '<' || text.find(';') != std::string::npos);
            parts.push_back((special ? "--form-string " : "-F ") + shell_quote(field.name + "=" + text));
        }
    }
    // curl expands [] and {} in URLs into several requests unless told not
    // to, and takes a word starting with "-" for an option.
    if (r.url.find_first_of("[]{}") != std::string::npos) parts.push_back("-g");
    parts.push_back((r.url.rfind('-', 0) == 0 ? "--url " : "") + shell_quote(r.url));
    // The backslash before each line break makes the shell read the lines as one command. It has
    // to be the last character of its line, so nothing may be added after it.
    return join(parts, " \\\n  ");
}

// ---- Python ------------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kRequestsFunctions = {"get", "post", "put", "patch", "delete", "head", "options"};

// The multipart lines of the files block: fields without a name are left
// out.
std::vector<std::string> python_multipart_lines(const HttpRequest& r) {
    // These are entries of the files argument of requests. A file is opened in binary mode; a text
    // value goes in a tuple whose first item, the file name, is None, which makes requests send it
    // as a plain form field.
    std::vector<std::string> lines;
    for (const auto& field : r.multipart_fields) {
        if (field.name.empty()) continue;
        if (const auto* file = std::get_if<MultipartValue::File>(&field.value.value))
            lines.push_back(fmt::format("    {}: open({}, \"rb\"),", string_literal(field.name), string_literal(file->path)));
        else
            lines.push_back(fmt::format("    {}: (None, {}),", string_literal(field.name),
                                        string_literal(std::get<MultipartValue::Text>(field.value.value).text)));
    }
    return lines;
}

std::string python_snippet(const HttpRequest& r) {
    // Tested once because three places must agree on it: the import of json, the variable that
    // holds the body and the keyword that passes it.
    const bool json_body = r.body && is_json_body(*r.body);
    std::vector<std::string> lines;
    if (json_body) lines.push_back("import json");
    lines.push_back("import requests");
    lines.push_back("");
    // Filled next to the block that defines each variable, so the call at the end names no
    // variable the program lacks.
    std::vector<std::string> keywords;
    if (!r.headers.empty()) {
        lines.push_back("headers = {");
        for (const auto& [name, value] : r.headers) lines.push_back(fmt::format("    {}: {},", string_literal(name), string_literal(value)));
        lines.push_back("}");
        lines.push_back("");
        keywords.push_back("headers=headers");
    }
    if (r.body) {
        if (json_body) {
            // JSON text is no Python literal (true, false, null, "\/"):
            // the program reads it with its JSON reader.
            lines.push_back("json_data = json.loads(" + string_literal(*r.body) + ")");
            keywords.push_back("json=json_data");
        } else {
            // As UTF-8 bytes: a text body would go out as Latin-1.
            lines.push_back("data = " + string_literal(*r.body) + ".encode(\"utf-8\")");
            keywords.push_back("data=data");
        }
        lines.push_back("");
    }
    if (!r.multipart_fields.empty()) {
        lines.push_back("files = {");
        for (auto& line : python_multipart_lines(r)) lines.push_back(std::move(line));
        lines.push_back("}");
        lines.push_back("");
        keywords.push_back("files=files");
    }
    // The leading comma belongs to the arguments because the URL comes before them: headers and a
    // JSON body give ", headers=headers, json=json_data", and no keywords leave the URL alone in
    // the call.
    const std::string args = keywords.empty() ? "" : ", " + join(keywords, ", ");
    // The lower-case name is for the function lookup: GET becomes requests.get. A method outside
    // the list, say PURGE, goes to requests.request with its name in the original case.
    const std::string lower = text::to_lower(method_text(r.method));
    if (std::find(kRequestsFunctions.begin(), kRequestsFunctions.end(), lower) != kRequestsFunctions.end())
        lines.push_back(fmt::format("response = requests.{}({}{})", lower, string_literal(r.url), args));
    else
        lines.push_back(fmt::format("response = requests.request({}, {}{})", string_literal(method_text(r.method)), string_literal(r.url), args));
    lines.push_back("print(response.status_code)");
    lines.push_back("print(response.text)");
    return join(lines, "\n");
}

// ---- JavaScript --------------------------------------------------------------------------

std::string javascript_snippet(const HttpRequest& r) {
    std::vector<std::string> lines;
    if (!r.multipart_fields.empty()) {
        lines.push_back("const formData = new FormData();");
        for (const auto& field : r.multipart_fields) {
            // A browser script cannot open a file by its path, so the value comes from a file
            // input and the path is kept as a trailing comment. Escaping turns a line break in the
            // path into \n, which keeps the rest of the path inside that comment.
            if (const auto* file = std::get_if<MultipartValue::File>(&field.value.value))
                lines.push_back(fmt::format("formData.append({}, fileInput.files[0]); // {}", string_literal(field.name),
                                            escape_control_chars(file->path)));
            else
                lines.push_back(fmt::format("formData.append({}, {});", string_literal(field.name),
                                            string_literal(std::get<MultipartValue::Text>(field.value.value).text)));
        }
        lines.push_back("");
    }
    // Upper case, because fetch corrects the case of some method names but not of patch.
    std::vector<std::string> options{"    method: " + string_literal(text::to_upper(method_text(r.method)))};
    if (!r.headers.empty()) {
        std::vector<std::string> block{"    headers: {"};
        for (const auto& [name, value] : r.headers) block.push_back(fmt::format("            {}: {},", string_literal(name), string_literal(value)));
        block.push_back("    }");
        // The header block becomes one option, so the ",\n" that joins the options falls after its
        // closing brace and not between its lines.
        options.push_back(join(block, "\n"));
    }
    if (r.body) {
        // Checked JSON is a JavaScript expression; anything else is a string.
        options.push_back(is_json_body(*r.body) ? "    body: JSON.stringify(" + *r.body + ")" : "    body: " + string_literal(*r.body));
    }
    if (!r.multipart_fields.empty()) options.push_back("    body: formData");
    lines.push_back("fetch(" + string_literal(r.url) + ", {");
    lines.push_back(join(options, ",\n"));
    lines.push_back("})");
    lines.push_back("  .then(response => response.text())");
    lines.push_back("  .then(data => console.log(data))");
    lines.push_back("  .catch(error => console.error(error));");
    return join(lines, "\n");
}

// ---- Rust --------------------------------------------------------------------------------

constexpr std::array<std::string_view, 6> kReqwestMethods = {"get", "post", "put", "patch", "delete", "head"};

std::string rust_snippet(const HttpRequest& r) {
    std::vector<std::string> lines{"use reqwest;", "", "#[tokio::main]",
                                   "async fn main() -> Result<(), Box<dyn std::error::Error>> {"};
    // reqwest::get takes neither headers nor a body, so it serves a bare GET; a GET with one
    // header already needs a client.
    const bool plain_get = r.method.kind == HttpMethod::Kind::Get && !r.body;
    if (r.headers.empty() && plain_get) {
        lines.push_back("    let resp = reqwest::get(" + string_literal(r.url) + ").await?;");
    } else {
        lines.push_back("    let client = reqwest::Client::new();");
        const std::string lower = text::to_lower(method_text(r.method));
        // The list has no options, unlike the Python one: reqwest's client has no such function,
        // so OPTIONS is built from its name like a custom method.
        if (std::find(kReqwestMethods.begin(), kReqwestMethods.end(), lower) != kReqwestMethods.end())
            lines.push_back(fmt::format("    let resp = client.{}({})", lower, string_literal(r.url)));
        else
            lines.push_back(fmt::format("    let resp = client.request(reqwest::Method::from_bytes({}.as_bytes())?, {})",
                                        string_literal(method_text(r.method)), string_literal(r.url)));
        // From here to .await?; the lines form one chained expression. Any line added between them
        // must be another call that starts with a dot.
        for (const auto& [name, value] : r.headers)
            lines.push_back(fmt::format("        .header({}, {})", string_literal(name), string_literal(value)));
        if (r.body) {
            if (is_json_body(*r.body))
                lines.push_back("        .json(&serde_json::from_str::<serde_json::Value>(" + string_literal(*r.body) + ")?)");
            else
                lines.push_back("        .body(" + string_literal(*r.body) + ")");
        }
        lines.push_back("        .send()");
        lines.push_back("        .await?;");
    }
    lines.push_back("");
    // The status is printed first because text() consumes the response.
    lines.push_back("    println!(\"Status: {}\", resp.status());");
    lines.push_back("    println!(\"Body: {}\", resp.text().await?);");
    lines.push_back("    Ok(())");
    lines.push_back("}");
    return join(lines, "\n");
}

}  // namespace

SnippetLanguage snippet_language_from_number(std::uint8_t number) {
    switch (number) {
        case 1: return SnippetLanguage::Python;
        case 2: return SnippetLanguage::JavaScript;
        case 3: return SnippetLanguage::Rust;
        default: return SnippetLanguage::Curl;
    }
}

std::string_view snippet_syntax_name(SnippetLanguage language) {
    switch (language) {
        case SnippetLanguage::Curl: return "sh";
        case SnippetLanguage::Python: return "python";
        case SnippetLanguage::JavaScript: return "javascript";
        case SnippetLanguage::Rust: return "rust";
    }
    // Reached by an enum value outside the named ones. With no default case, a compiler can warn
    // when a new dialect is not handled above.
    return "sh";
}

std::string escape_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast keeps UTF-8 text whole: where char is signed, bytes from 0x80 up are
                // negative and would pass as below 0x20. Byte 1 becomes \x01.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
                else
                    out += c;
        }
    }
    return out;
}

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A single-quoted word cannot contain a single quote, so the word is closed, an escaped
        // quote added and the word opened again: it's becomes 'it'\''s'. Empty text gives '',
        // which is still a word.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string generate_code_snippet(const models::HttpRequest& request, SnippetLanguage language) {
    switch (language) {
        case SnippetLanguage::Curl: return curl_snippet(request);
        case SnippetLanguage::Python: return python_snippet(request);
        case SnippetLanguage::JavaScript: return javascript_snippet(request);
        case SnippetLanguage::Rust: return rust_snippet(request);
    }
    // An unnamed value falls back to cURL, as unknown numbers do in snippet_language_from_number.
    return curl_snippet(request);
}

}  // namespace corvane_client::ui::app

/*
 * Turns the enum choices of the window into their display text, and converts the code theme to and
 * from its stored byte. The label overloads share one pattern: a switch without a default case, so
 * compilers that check enum switches can point out a variant left without text, then an empty
 * string for a value outside the enum. Labels are distinct only within one enum ("Text" occurs in
 * several), so a label alone does not identify a variant.
 */
#include "common/labels.hpp"

namespace corvane_client {

std::string label(WorkspaceMode v) {
    switch (v) {
        case WorkspaceMode::Http: return "HTTP";
        case WorkspaceMode::WebSocket: return "WebSocket";
        case WorkspaceMode::GraphQL: return "GraphQL";
        case WorkspaceMode::MockServers: return "Mock Server";
        case WorkspaceMode::Ai: return "AI";
    }
    return {};
}

std::string label(SnippetLanguage v) {
    switch (v) {
        case SnippetLanguage::Curl: return "cURL";
        case SnippetLanguage::Python: return "Python";
        case SnippetLanguage::JavaScript: return "JavaScript";
        case SnippetLanguage::Rust: return "Rust";
    }
    return {};
}

std::string label(AuthKind v) {
    switch (v) {
        case AuthKind::None: return "No Auth";
        case AuthKind::Bearer: return "Bearer Token";
        case AuthKind::Basic: return "Basic Auth";
        case AuthKind::ApiKey: return "API Key";
        case AuthKind::Digest: return "Digest Auth";
        case AuthKind::OAuth2: return "OAuth 2.0";
    }
    return {};
}

std::string label(BodyEditorMode v) {
    switch (v) {
        case BodyEditorMode::Text: return "Text";
        case BodyEditorMode::Multipart: return "Multipart/Form-Data";
        case BodyEditorMode::FormUrlEncoded: return "Form URL-Encoded";
    }
    return {};
}

std::string label(RawBodyFormat v) {
    switch (v) {
        case RawBodyFormat::Json: return "JSON";
        case RawBodyFormat::Text: return "Text";
        case RawBodyFormat::Html: return "HTML";
        case RawBodyFormat::Xml: return "XML";
    }
    return {};
}

// Whatever is not File reads as "Text", so a further kind would need its own case here.
std::string label(MultipartFieldKind v) { return v == MultipartFieldKind::File ? "File" : "Text"; }

std::string label(WsFrameFilter v) {
    switch (v) {
        case WsFrameFilter::All: return "All types";
        case WsFrameFilter::Text: return "Text";
        case WsFrameFilter::Binary: return "Binary";
        case WsFrameFilter::Ping: return "Ping";
        case WsFrameFilter::Pong: return "Pong";
        case WsFrameFilter::Close: return "Close";
    }
    return {};
}

std::string label(WsComposerKind v) {
    switch (v) {
        case WsComposerKind::Text: return "Text";
        case WsComposerKind::Binary: return "Binary";
        case WsComposerKind::Close: return "Close";
    }
    return {};
}

std::string label(CodeTheme v) {
    switch (v) {
        case CodeTheme::SolarizedDark: return "Solarized Dark";
        case CodeTheme::Mocha: return "Mocha";
        case CodeTheme::Ocean: return "Ocean";
        case CodeTheme::Eighties: return "Eighties";
        case CodeTheme::InspiredGitHub: return "Inspired GitHub";
        case CodeTheme::MatchAppearance: return "Match appearance";
    }
    return {};
}

// The fmt formatter for MockDataFormat writes this text too, so a change here also shows in
// formatted messages.
std::string label(MockDataFormat v) {
    switch (v) {
        case MockDataFormat::Json: return "JSON";
        case MockDataFormat::Csv: return "CSV";
        case MockDataFormat::Xml: return "XML";
    }
    return {};
}

// MatchAppearance is enumerator 5, and a plain cast would give 5, which code_theme_from_byte
// refuses. The named themes are written as their enumerator value, so reordering them changes what
// bytes already stored mean.
std::uint8_t code_theme_to_byte(CodeTheme t) {
    return t == CodeTheme::MatchAppearance ? 255 : static_cast<std::uint8_t>(t);
}

std::optional<CodeTheme> code_theme_from_byte(std::uint8_t b) {
    if (b == 255) return CodeTheme::MatchAppearance;
    // This relies on InspiredGitHub being the last named theme: 4 gives InspiredGitHub, while 5 to
    // 254 give nullopt.
    if (b <= static_cast<std::uint8_t>(CodeTheme::InspiredGitHub)) return static_cast<CodeTheme>(b);
    return std::nullopt;
}

// A named theme passes through whatever dark_mode is, so applying this twice gives the same result
// as once.
CodeTheme effective_code_theme(CodeTheme t, bool dark_mode) {
    if (t != CodeTheme::MatchAppearance) return t;
    return dark_mode ? CodeTheme::SolarizedDark : CodeTheme::InspiredGitHub;
}

}  // namespace corvane_client

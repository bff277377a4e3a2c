// The small choices of the window (workspace mode, snippet language, auth
// picker, body editor, WebSocket log and composer, code theme, mock data
// format): their variants in order, the pick-list options and the one
// label each variant shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace corvane_client {

enum class WorkspaceMode { Http, WebSocket, GraphQL, MockServers, Ai };
enum class SnippetLanguage { Curl, Python, JavaScript, Rust };
// The auth picker; follows the variants of the request's auth one to one.
enum class AuthKind { None, Bearer, Basic, ApiKey, Digest, OAuth2 };
enum class BodyEditorMode { Text, Multipart, FormUrlEncoded };
enum class RawBodyFormat { Json, Text, Html, Xml };
enum class MultipartFieldKind { Text, File };
// 0 lets every log entry through; the others keep one frame kind.
enum class WsFrameFilter { All, Text, Binary, Ping, Pong, Close };
enum class WsComposerKind { Text, Binary, Close };
enum class CodeTheme { SolarizedDark, Mocha, Ocean, Eighties, InspiredGitHub, MatchAppearance };
enum class MockDataFormat { Json, Csv, Xml };

std::string label(WorkspaceMode v);
std::string label(SnippetLanguage v);
std::string label(AuthKind v);
std::string label(BodyEditorMode v);
std::string label(RawBodyFormat v);
std::string label(MultipartFieldKind v);
std::string label(WsFrameFilter v);
std::string label(WsComposerKind v);
std::string label(CodeTheme v);
std::string label(MockDataFormat v);

// Pick-list options in the order they are offered. The workspace-mode list
// leaves out Ai; the code-theme list puts MatchAppearance first.
inline constexpr std::array<WorkspaceMode, 4> kWorkspaceModeOptions = {
    WorkspaceMode::Http, WorkspaceMode::WebSocket, WorkspaceMode::GraphQL, WorkspaceMode::MockServers};
inline constexpr std::array<SnippetLanguage, 4> kSnippetLanguageOptions = {
    SnippetLanguage::Curl, SnippetLanguage::Python, SnippetLanguage::JavaScript, SnippetLanguage::Rust};
inline constexpr std::array<AuthKind, 6> kAuthKindOptions = {AuthKind::None,   AuthKind::Bearer, AuthKind::Basic,
                                                             AuthKind::ApiKey, AuthKind::Digest, AuthKind::OAuth2};
inline constexpr std::array<BodyEditorMode, 3> kBodyEditorModeOptions = {
    BodyEditorMode::Text, BodyEditorMode::Multipart, BodyEditorMode::FormUrlEncoded};
inline constexpr std::array<RawBodyFormat, 4> kRawBodyFormatOptions = {RawBodyFormat::Json, RawBodyFormat::Text,
                                                                       RawBodyFormat::Html, RawBodyFormat::Xml};
inline constexpr std::array<MultipartFieldKind, 2> kMultipartFieldKindOptions = {MultipartFieldKind::Text,
                                                                                 MultipartFieldKind::File};
inline constexpr std::array<WsFrameFilter, 6> kWsFrameFilterOptions = {
    WsFrameFilter::All, WsFrameFilter::Text, WsFrameFilter::Binary,
    WsFrameFilter::Ping, WsFrameFilter::Pong, WsFrameFilter::Close};
inline constexpr std::array<WsComposerKind, 3> kWsComposerKindOptions = {WsComposerKind::Text, WsComposerKind::Binary,
                                                                         WsComposerKind::Close};
inline constexpr std::array<CodeTheme, 6> kCodeThemeOptions = {
    CodeTheme::MatchAppearance, CodeTheme::SolarizedDark, CodeTheme::Mocha,
    CodeTheme::Ocean,           CodeTheme::Eighties,      CodeTheme::InspiredGitHub};
inline constexpr std::array<MockDataFormat, 3> kMockDataFormatOptions = {MockDataFormat::Json, MockDataFormat::Csv,
                                                                         MockDataFormat::Xml};

// The stored byte of a code theme: 0..4 for the named themes, 255 for
// MatchAppearance; other bytes are no theme.
std::uint8_t code_theme_to_byte(CodeTheme t);
std::optional<CodeTheme> code_theme_from_byte(std::uint8_t b);
// The named theme a tab is drawn with: MatchAppearance follows dark mode
// (SolarizedDark when dark, InspiredGitHub when light).
CodeTheme effective_code_theme(CodeTheme t, bool dark_mode);

}  // namespace corvane_client

// Writes the label, as in "Generate {} mock data records in {} format".
template <>
struct fmt::formatter<corvane_client::MockDataFormat> : fmt::formatter<std::string> {
    template <class Ctx>
    auto format(corvane_client::MockDataFormat f, Ctx& ctx) const {
        return fmt::formatter<std::string>::format(corvane_client::label(f), ctx);
    }
};

/*
 * Pins the display text and order of the option lists, plus the numeric and stored-byte values of
 * some enumerators. A small template turns an option list into its label strings, so one
 * comparison covers spelling, order and length together. Later tests check how a code theme is
 * stored and resolved, and how an enum prints through fmt. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/labels.hpp"

using namespace corvane_client;

namespace {

template <class Options>
std::vector<std::string> labels_of(const Options& options) {
    std::vector<std::string> out;
    for (auto v : options) out.push_back(label(v));
    return out;
}

using L = std::vector<std::string>;

}  // namespace

TEST(Labels, OptionsInPickListOrder) {
    EXPECT_EQ(labels_of(kWorkspaceModeOptions), (L{"HTTP", "WebSocket", "GraphQL", "Mock Server"}));
    EXPECT_EQ(label(WorkspaceMode::Ai), "AI");  // shown as the selection, never offered
    EXPECT_EQ(labels_of(kSnippetLanguageOptions), (L{"cURL", "Python", "JavaScript", "Rust"}));
    EXPECT_EQ(labels_of(kAuthKindOptions),
              (L{"No Auth", "Bearer Token", "Basic Auth", "API Key", "Digest Auth", "OAuth 2.0"}));
    EXPECT_EQ(labels_of(kBodyEditorModeOptions), (L{"Text", "Multipart/Form-Data", "Form URL-Encoded"}));
    EXPECT_EQ(labels_of(kRawBodyFormatOptions), (L{"JSON", "Text", "HTML", "XML"}));
    EXPECT_EQ(labels_of(kMultipartFieldKindOptions), (L{"Text", "File"}));
    EXPECT_EQ(labels_of(kWsFrameFilterOptions), (L{"All types", "Text", "Binary", "Ping", "Pong", "Close"}));
    EXPECT_EQ(labels_of(kWsComposerKindOptions), (L{"Text", "Binary", "Close"}));
    EXPECT_EQ(labels_of(kCodeThemeOptions), (L{"Match appearance", "Solarized Dark", "Mocha", "Ocean", "Eighties",
                                               "Inspired GitHub"}));
    EXPECT_EQ(labels_of(kMockDataFormatOptions), (L{"JSON", "CSV", "XML"}));
}

// The casts catch an enumerator inserted or moved ahead of these. MatchAppearance is 5 although it
// comes first in the pick list, so a list position is not an enum value.
TEST(Labels, VariantOrderIsDeclarationOrder) {
    EXPECT_EQ(static_cast<int>(WorkspaceMode::Ai), 4);
    EXPECT_EQ(static_cast<int>(AuthKind::OAuth2), 5);
    EXPECT_EQ(static_cast<int>(WsFrameFilter::Close), 5);
    EXPECT_EQ(static_cast<int>(CodeTheme::MatchAppearance), 5);
}

TEST(Labels, CodeThemeStoredByteAndAppearance) {
    for (CodeTheme t : kCodeThemeOptions) EXPECT_EQ(code_theme_from_byte(code_theme_to_byte(t)), t);
    EXPECT_EQ(code_theme_to_byte(CodeTheme::MatchAppearance), 255);
    EXPECT_EQ(code_theme_to_byte(CodeTheme::InspiredGitHub), 4);
    // 5 is the enum value of MatchAppearance but not its stored byte, 255, so a reader that merely
    // cast the byte would fail here.
    EXPECT_EQ(code_theme_from_byte(5), std::nullopt);
    EXPECT_EQ(code_theme_from_byte(254), std::nullopt);
    // Only MatchAppearance depends on the flag; a concrete theme such as Ocean comes back
    // unchanged either way.
    EXPECT_EQ(effective_code_theme(CodeTheme::MatchAppearance, true), CodeTheme::SolarizedDark);
    EXPECT_EQ(effective_code_theme(CodeTheme::MatchAppearance, false), CodeTheme::InspiredGitHub);
    EXPECT_EQ(effective_code_theme(CodeTheme::Ocean, true), CodeTheme::Ocean);
    EXPECT_EQ(effective_code_theme(CodeTheme::Ocean, false), CodeTheme::Ocean);
}

// The enum itself is passed to fmt, so its formatter must yield the label text.
TEST(Labels, MockDataFormatInAPrompt) {
    // fmt does not mix automatic and numbered fields: all are numbered.
    EXPECT_EQ(fmt::format("Generate {0} mock data records in {1} format: {2}. Return ONLY the data in {1} format with no "
                          "explanation and no markdown code fences.",
                          5, MockDataFormat::Csv, "users"),
              "Generate 5 mock data records in CSV format: users. Return ONLY the data in CSV format with no "
              "explanation and no markdown code fences.");
}

// The highlighters of program code and text formats: which pieces of a
// text each syntax colours, over line breaks too, and that hostile texts
// are coloured to their end in one pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/views/http_request_view/code_highlighter.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"

namespace {

namespace ui = corvane_client::ui;
using corvane_client::CodeTheme;
using corvane_client::services::JsonTokenKind;

// The classes of colour the tables below are written in, so that they name no colour values and
// need no change when a theme does.
enum class Tone { Keyword, String, Number, Name, Comment };

struct Piece {
    std::string text;
    Tone tone;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
    // Indexed by the value of the Tone, so the names have to stand in the order of the enum.
    static const char* names[] = {"keyword", "string", "number", "name", "comment"};
    return os << "{\"" << p.text << "\", " << names[static_cast<int>(p.tone)] << "}";
}

// Turns a colour back into its class by comparing it with the JSON token colours. The theme has to
// be the one `pieces` asks for: under another, the colours would not match.
Tone tone_of(const ui::theme::Color& c) {
    constexpr auto theme = CodeTheme::Ocean;
    if (c == ui::views::http_request_view::json_token_color(JsonTokenKind::Keyword, theme)) return Tone::Keyword;
    if (c == ui::views::http_request_view::json_token_color(JsonTokenKind::StringValue, theme)) return Tone::String;
    if (c == ui::views::http_request_view::json_token_color(JsonTokenKind::Number, theme)) return Tone::Number;
    if (c == ui::views::http_request_view::json_token_color(JsonTokenKind::Key, theme)) return Tone::Name;
    // There is no JSON token to compare a comment with, so a colour that is none of the four above
    // counts as one.
    return Tone::Comment;
}

// The coloured pieces of `text`, asked line by line as the editor does.
std::vector<Piece> pieces(std::string_view syntax, std::string_view text) {
    // The highlighter is made from the whole text, though it is then asked for single lines. That
    // is how a comment opened on one line can colour the next.
    auto h = ui::views::http_request_view::make_body_highlighter(syntax, text, CodeTheme::Ocean, true);
    if (!h) return {};
    std::vector<Piece> out;
    std::size_t line = 0, start = 0;
    for (;;) {
        const auto nl = text.find('\n', start);
        const auto piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::vector<ui::toolkit::HighlightSpan> spans;
        h->highlight_line(line++, piece, spans);
        // The spans count from the start of their line, with the end exclusive, so they cut into
        // `piece` and not into `text`.
        for (const auto& s : spans) out.push_back({std::string(piece.substr(s.start, s.end - s.start)), tone_of(s.color)});
        if (nl == std::string_view::npos) break;
        // Skips the break itself. For "a\nb" the first line is 0 to 1, the next starts at 2, finds
        // no break and ends the loop. A text that ends in a break gets one more, empty line.
        start = nl + 1;
    }
    return out;
}

using enum Tone;

TEST(CodeHighlighter, ColoursEachSyntax) {
    struct Case {
        const char* syntax;
        std::string text;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {"javascript",
         "/* a\n b */ const x = `t\n${y}`; // done\npm.test(\"ok\", () => 0x1F);",
         {{"/* a", Comment}, {" b */", Comment}, {"const", Keyword}, {"`t", String}, {"${y}`", String},
          {"// done", Comment}, {"test", Name}, {"\"ok\"", String}, {"0x1F", Number}}},
        {"javascript", "let s = 'it\\'s'; if (a === null) return $el;",
         {{"let", Keyword}, {"'it\\'s'", String}, {"if", Keyword}, {"null", Number}, {"return", Keyword}}},
        {"python", "def f(x):  # note\n    return f\"\"\"a\nb\"\"\" if x else None",
         {{"def", Keyword}, {"f", Name}, {"# note", Comment}, {"return", Keyword}, {"f\"\"\"a", String},
          {"b\"\"\"", String}, {"if", Keyword}, {"else", Keyword}, {"None", Number}}},
        {"rust", "fn f<'a>(c: char) { /* x /* y */ z */ let r = r#\"q\"\"#; println!(\"{}\", 'c'); }",
         {{"fn", Keyword}, {"'a", Name}, {"/* x /* y */ z */", Comment}, {"let", Keyword}, {"r#\"q\"\"#", String},
          {"println", Name}, {"\"{}\"", String}, {"'c'", String}}},
        {"sh", "curl -X POST 'https://h/#x' \\\n  --data \"$BODY\" # send\necho a#b $HOME",
         {{"-X", Name}, {"'https://h/#x'", String}, {"--data", Name}, {"\"$BODY\"", String}, {"# send", Comment},
          {"$HOME", Name}}},
        {"css", "a:hover { color: #fff; margin: 2px !important }\n@media screen { p { top: 0 } } /* end */",
         {{"color", Name}, {"#fff", Number}, {"margin", Name}, {"2px", Number}, {"!important", Keyword},
          {"@media", Keyword}, {"top", Name}, {"0", Number}, {"/* end */", Comment}}},
        {"yaml", "---\nname: \"api\"  # the name\nport: 8080\nitems:\n  - on: true\n  - plain text",
         {{"---", Keyword}, {"name", Name}, {"\"api\"", String}, {"# the name", Comment}, {"port", Name},
          {"8080", Number}, {"items", Name}, {"-", Keyword}, {"on", Name}, {"true", Keyword}, {"-", Keyword},
          {"plain text", String}}},
        {"markdown", "# Title\n- item with `code` and **bold**\n```\n# not a heading\n```\n[link](http://x)",
         {{"# Title", Name}, {"-", Keyword}, {"`code`", String}, {"**bold**", Keyword}, {"```", String},
          {"# not a heading", String}, {"```", String}, {"[link]", Name}, {"(http://x)", Number}}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces(c.syntax, c.text), c.expected) << c.syntax << ": " << c.text;
    // Plain text and unknown syntaxes get no colouring.
    EXPECT_EQ(ui::views::http_request_view::make_body_highlighter("text", "let x", CodeTheme::Ocean, true), nullptr);
    EXPECT_EQ(ui::views::http_request_view::make_body_highlighter("cobol", "let x", CodeTheme::Ocean, true), nullptr);
}

TEST(CodeHighlighter, UnclosedConstructsColourToTheEndOfAHostileText) {
    // One long line of openers that never close: each colours what is
    // left of the text (or its line), read once.
    const std::size_t n = 90'000;
    // Takes the last piece, so it may be used only where something is coloured: back() on an empty
    // list is undefined.
    auto last = [](std::string_view syntax, const std::string& text) { return pieces(syntax, text).back(); };
    // The piece is the two characters of the opener and all n stars. The "x " before it stays out.
    EXPECT_EQ(last("javascript", "x /*" + std::string(n, '*')).text.size(), n + 2);
    EXPECT_EQ(last("javascript", "`" + std::string(n, '{')).text.size(), n + 1);
    // Only a quote followed by three hashes would close this string, so none of the n quotes does.
    EXPECT_EQ(last("rust", "r###\"" + std::string(n, '"')).tone, String);
    // Brackets that never close make no link, and a row of stars with nothing between them makes
    // no emphasis. Nothing is coloured here, unlike the openers above that take the rest of the
    // text.
    EXPECT_EQ(pieces("markdown", std::string(n, '[')).size(), 0u);
    EXPECT_EQ(pieces("markdown", "a " + std::string(n, '*')).size(), 0u);
    // Only the last colon has a blank after it, so the line splits once, into two pieces.
    EXPECT_EQ(pieces("yaml", std::string(n, ':') + " v").size(), 2u);
    // Markup on one long line: every tag of it is coloured.
    std::string html;
    while (html.size() < n) html += "<b class=\"c\">x</b>";
    // One round of the markup is 18 characters and yields six pieces. The loop stops at 90,000
    // characters, which is 5,000 rounds and 30,000 pieces.
    EXPECT_EQ(pieces("html", html).size(), html.size() / 18 * 6);
}

// first_change_since gives the number, from 0, of the first line coloured differently than before,
// or nothing when the two highlighters cannot be compared.
TEST(CodeHighlighter, AnEditedTextIsComparedLineByLine) {
    auto make = [](std::string_view syntax, std::string_view text, CodeTheme theme = CodeTheme::Ocean) {
        return ui::views::http_request_view::make_body_highlighter(syntax, text, theme, true);
    };
    const auto before = make("javascript", "const a = 1;\nlet b = 2;\n// x\ny");
    // "/* x" colours its own line as "// x" did; "y" below is the first change.
    EXPECT_EQ(make("javascript", "const a = 1;\nlet b = 2;\n/* x\ny")->first_change_since(*before), 3u);
    // The same text again: the answer is the number of lines, one past the last.
    EXPECT_EQ(make("javascript", "const a = 1;\nlet b = 2;\n// x\ny")->first_change_since(*before), 4u);
    EXPECT_EQ(make("javascript", "const a = 1;")->first_change_since(*before), 1u);
    // Another syntax or other colours: not comparable.
    EXPECT_FALSE(make("javascript", "const a = 1;", CodeTheme::Mocha)->first_change_since(*before));
    EXPECT_FALSE(make("rust", "const a = 1;")->first_change_since(*before));
    EXPECT_FALSE(make("json", "{}")->first_change_since(*before));
    EXPECT_EQ(make("html", "<a>\n<bb>")->first_change_since(*make("xml", "<a>\n<i>")), 1u);
}

// The comparisons are of pointers: an equal one means that the highlighter was handed out again
// and not made anew.
TEST(CodeHighlighter, MemoHandsOutTheSameHighlighterUntilTextOrColoursChange) {
    ui::views::http_request_view::HighlighterMemo memo;
    ui::toolkit::EditorContent script("pm.test('a', () => {});");
    const auto first = memo.get("javascript", script, CodeTheme::Ocean, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(memo.get("javascript", script, CodeTheme::Ocean, true), first);
    EXPECT_NE(memo.get("javascript", script, CodeTheme::Mocha, true), first);
    const auto mocha = memo.get("javascript", script, CodeTheme::Mocha, true);
    // Moves the cursor to the end so that the paste appends. Syntax and theme stay the same, which
    // leaves the text as the one reason for a new highlighter.
    script.set_cursor(script.text().size());
    script.paste("\n// more");
    EXPECT_NE(memo.get("javascript", script, CodeTheme::Mocha, true), mocha);
    EXPECT_EQ(memo.get("text", script, CodeTheme::Mocha, true), nullptr);
}

}  // namespace

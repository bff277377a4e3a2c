// The response preview's deferred loading, the body search, and the body
// highlighters.
#include <gtest/gtest.h>

#include <string>

#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/http_request_view/response_preview.hpp"
#include "ui/views/http_request_view/response_search.hpp"
#include "ui/views/http_request_view/response_texts.hpp"

namespace {

namespace ui = corvane_client::ui;
namespace services = corvane_client::services;
using corvane_client::CodeTheme;
using services::JsonTokenKind;
using Clock = std::chrono::steady_clock;

// Ends each line with a newline, so lines(n) holds exactly n newline characters and no
// unterminated tail. Tests that need a tail append it themselves.
std::string lines(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

// Pieces are cut after each 128th newline and the rest forms the last one, so 300 lines give 128 +
// 128 + 44.
TEST(ResponsePreview, PiecesOf128Lines) {
    auto count = [](std::string_view s) { return std::count(s.begin(), s.end(), '\n'); };
    const std::string text = lines(300);  // the pieces point into it
    auto pieces = ui::views::http_request_view::preview_pieces(text);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(count(pieces[0]), 128);
    EXPECT_EQ(count(pieces[1]), 128);
    EXPECT_EQ(count(pieces[2]), 44);
    // A text that ends exactly on the 128-line boundary must not yield an extra empty piece.
    EXPECT_EQ(ui::views::http_request_view::preview_pieces(lines(128)).size(), 1u);
    // The 128 full lines fill the first piece, so the unterminated "tail" becomes a piece of its
    // own. The string is named because the piece returned by back() is a view into it.
    const std::string with_tail = lines(128) + "tail";
    EXPECT_EQ(ui::views::http_request_view::preview_pieces(with_tail).back(), "tail");
    EXPECT_TRUE(ui::views::http_request_view::preview_pieces("").empty());
}

TEST(ResponsePreview, LoadsOnceForTheCurrentGenerationAndKeepsTheCursor) {
    // The 42 is the id a load must present together with the generation; the call with 7 below is
    // refused although its generation is current.
    ui::views::http_request_view::PendingPreview pending{std::nullopt, 0, 42};
    ui::toolkit::EditorContent editor;
    pending.text = lines(300) + "end";
    const auto stale_generation = pending.generation;
    // The reset moves the generation on, so a load scheduled before it no longer matches. The text
    // is set again afterwards so that the refusals below come from the generation and the id, not
    // from a lack of text.
    ui::views::http_request_view::reset_pending_preview(pending);
    pending.text = lines(300) + "end";
    EXPECT_FALSE(ui::views::http_request_view::load_due_preview(pending, editor, 42, stale_generation));
    EXPECT_FALSE(ui::views::http_request_view::load_due_preview(pending, editor, 7, pending.generation));
    // Neither refused call has filled the editor, yet the body text is already complete: until the
    // load runs it is taken from the pending text.
    EXPECT_EQ(ui::views::http_request_view::response_body_text(nullptr, false, false, pending, editor), lines(300) + "end");

    ASSERT_TRUE(ui::views::http_request_view::load_due_preview(pending, editor, 42, pending.generation));
    EXPECT_EQ(editor.text(), lines(300) + "end");
    // The text goes in ahead of the reader, so the cursor has to be back at the start, with
    // nothing selected, rather than after "end".
    EXPECT_EQ(editor.cursor(), 0u);
    EXPECT_FALSE(editor.has_selection());
    EXPECT_FALSE(pending.text.has_value());
    // A successful load uses up the pending text. Repeating it with the same id and generation
    // returns false and must not append the body a second time, which the size check confirms.
    EXPECT_FALSE(ui::views::http_request_view::load_due_preview(pending, editor, 42, pending.generation));
    EXPECT_EQ(editor.text().size(), (lines(300) + "end").size());

    const std::string full = "the whole body";
    // With the first flag set the full body wins; with it clear the editor's text is returned even
    // though a full body was passed.
    EXPECT_EQ(ui::views::http_request_view::response_body_text(&full, true, false, pending, editor), full);
    EXPECT_EQ(ui::views::http_request_view::response_body_text(&full, false, false, pending, editor), editor.text());
}

// Line and column count in the lower-cased text; the byte range is the
// body's own, which the editor marks (lower-casing "İ" makes it longer).
TEST(ResponseSearch, MatchesAreLineAndColumnOfTheLowerCasedTextAndRangesOfTheBody) {
    using M = ui::views::http_request_view::SearchMatch;
    EXPECT_EQ(ui::views::http_request_view::find_search_matches("a\nA\nb a", "A"), (std::vector<M>{{1, 1, 0, 1}, {2, 1, 2, 3}, {3, 3, 6, 7}}));
    // Hits do not overlap: after bytes 0 to 2 the search goes on at 2, so "aaaa" holds two "aa",
    // not three.
    EXPECT_EQ(ui::views::http_request_view::find_search_matches("aaaa", "aa"), (std::vector<M>{{1, 1, 0, 2}, {1, 3, 2, 4}}));
    // Columns count bytes, not characters: the two-byte "É" and the "t" put the second hit at
    // column 4. Case folding reaches beyond ASCII, as "É" is found by "é".
    EXPECT_EQ(ui::views::http_request_view::find_search_matches("\xc3\x89t\xc3\xa9 \xc3\xa9", "\xc3\xa9"),
              (std::vector<M>{{1, 1, 0, 2}, {1, 4, 3, 5}, {1, 7, 6, 8}}));
    // "İx İX": "İ" (2 bytes) lowers to "i̇" (3 bytes).
    EXPECT_EQ(ui::views::http_request_view::find_search_matches("\xc4\xb0x \xc4\xb0X", "x"), (std::vector<M>{{1, 4, 2, 3}, {1, 9, 6, 7}}));
    // A byte that is not valid UTF-8 counts as one and does not stop the search. Lower-cased, 1 +
    // 3 bytes precede "ab", giving column 5; in the body it is 1 + 2, giving the range 3 to 5.
    EXPECT_EQ(ui::views::http_request_view::find_search_matches("\xff\xc4\xb0" "ab", "AB"), (std::vector<M>{{1, 5, 3, 5}}));
    EXPECT_TRUE(ui::views::http_request_view::find_search_matches("abc", "").empty());
    // The list is capped at 1000 hits, half of what this body contains.
    EXPECT_EQ(ui::views::http_request_view::find_search_matches(std::string(2000, 'x'), "x").size(), 1000u);
}

TEST(ResponseSearch, ThrottleAndNavigation) {
    const std::string body(2000, 'x');
    ui::views::http_request_view::ResponseSearch search;
    ui::views::http_request_view::toggle_search(search, body);
    EXPECT_TRUE(search.open);
    // Times are passed in, so the throttle is tested to the millisecond without sleeping.
    const auto t0 = Clock::now();
    // "y" finds nothing; a longer text within 150 ms is skipped.
    EXPECT_TRUE(ui::views::http_request_view::search_text_changed(search, "y", t0, body));
    EXPECT_FALSE(ui::views::http_request_view::search_text_changed(search, "yx", t0 + std::chrono::milliseconds(149), body));
    // The wait is counted from the last search that ran, at t0, and not from the skipped one;
    // exactly 150 ms is enough.
    EXPECT_TRUE(ui::views::http_request_view::search_text_changed(search, "x", t0 + std::chrono::milliseconds(150), body));
    ASSERT_EQ(search.matches.size(), 1000u);
    // Shorter than the listed hits: searched at once.
    EXPECT_TRUE(ui::views::http_request_view::search_text_changed(search, "xx", t0 + std::chrono::milliseconds(151), body));
    // Non-overlapping "xx" fits 2000 / 2 = 1000 times, which just reaches the cap.
    EXPECT_EQ(search.matches.size(), 1000u);

    // Stepping back from the first hit wraps to the last, index 999, and stepping forward from
    // there wraps to 0.
    ui::views::http_request_view::search_previous(search, body, t0);
    EXPECT_EQ(search.current, 999u);
    ui::views::http_request_view::search_next(search, body, t0);
    EXPECT_EQ(search.current, 0u);

    // No hits listed but a text: next searches first.
    ui::views::http_request_view::clear_search_matches(search);
    ui::views::http_request_view::search_next(search, body, t0);
    EXPECT_EQ(search.matches.size(), 1000u);
    // The fresh search starts at hit 0 and the requested step is still taken, so the current hit
    // ends at 1.
    EXPECT_EQ(search.current, 1u);

    // Closing drops the text and the hits along with the open flag.
    ui::views::http_request_view::toggle_search(search, body);
    EXPECT_FALSE(search.open);
    EXPECT_TRUE(search.text.empty());
    EXPECT_TRUE(search.matches.empty());
}

// A search skipped while the user types is due once the typing pauses:
// "ada" typed fast in "ad ada" searches "a" and "ad" (shorter than the
// hits listed) and skips "ada", whose one hit the due search finds.
TEST(ResponseSearch, ASkippedSearchIsDueUntilItRan) {
    const std::string body = "ad ada";
    ui::views::http_request_view::ResponseSearch search;
    ui::views::http_request_view::toggle_search(search, body);
    const auto t0 = Clock::now();
    EXPECT_TRUE(ui::views::http_request_view::search_text_changed(search, "a", t0, body));
    // "a" left three hits, at bytes 0, 3 and 5, and "ad" is two bytes long, so it runs after only
    // 20 ms. It leaves two hits, which "ada" with its three bytes does not undercut.
    EXPECT_TRUE(ui::views::http_request_view::search_text_changed(search, "ad", t0 + std::chrono::milliseconds(20), body));
    EXPECT_FALSE(ui::views::http_request_view::search_text_changed(search, "ada", t0 + std::chrono::milliseconds(40), body));
    // The skipped search leaves the hits of "ad" in place.
    EXPECT_EQ(search.matches.size(), 2u);
    const auto reveals = search.reveals;
    // At 190 ms, 150 ms have passed since the skipped keystroke and 170 ms since the last search.
    EXPECT_TRUE(ui::views::http_request_view::search_due(search, body, t0 + std::chrono::milliseconds(190)));
    EXPECT_EQ(search.matches, (std::vector<ui::views::http_request_view::SearchMatch>{{1, 4, 3, 6}}));
    // The late search must raise the reveal counter too, as its hit differs from the one shown
    // before.
    EXPECT_GT(search.reveals, reveals);
    EXPECT_FALSE(ui::views::http_request_view::search_due(search, body, t0 + std::chrono::milliseconds(400))) << "nothing is due any more";
}

// Feeds the text to the highlighter one line at a time, without the newline, and shifts the spans
// to offsets in the whole text. In "ab\ncd" the second line starts at 3, so its span 0 to 2
// becomes 3 to 5.
std::vector<ui::toolkit::HighlightSpan> spans_of(const ui::toolkit::LineHighlighter& h, std::string_view text) {
    std::vector<ui::toolkit::HighlightSpan> out;
    std::size_t line = 0;
    std::size_t start = 0;
    for (;;) {
        const auto nl = text.find('\n', start);
        const auto piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // highlight_line appends to out, so only spans from this index on belong to the current
        // line; shifting earlier ones again would corrupt them.
        const auto before = out.size();
        h.highlight_line(line, piece, out);
        // Store line-absolute offsets to compare easily.
        for (auto i = before; i < out.size(); ++i) {
            out[i].start += static_cast<std::uint32_t>(start);
            out[i].end += static_cast<std::uint32_t>(start);
        }
        // Checked after highlighting, so a last line without a newline is covered as well.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
        ++line;
    }
    return out;
}

TEST(BodyHighlighter, JsonSpansTakeTheThemeColours) {
    const std::string text = "{\n  \"name\": \"a\\\"b\",\n  \"n\": -1.5e+3\n}";
    auto tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(text));
    ui::views::http_request_view::JsonHighlighter dark(tokens, CodeTheme::MatchAppearance, true);
    EXPECT_EQ(dark.theme(), CodeTheme::SolarizedDark);
    auto spans = spans_of(dark, text);
    // Two keys, one string and one number are coloured; braces, colons and commas get no span.
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(text.substr(spans[0].start, spans[0].end - spans[0].start), "\"name\"");
    EXPECT_EQ(spans[0].color, ui::theme::Color::rgb(0x26 / 255.0f, 0x8b / 255.0f, 0xd2 / 255.0f));
    // The escaped quote must not end the string token early.
    EXPECT_EQ(text.substr(spans[1].start, spans[1].end - spans[1].start), "\"a\\\"b\"");
    EXPECT_EQ(text.substr(spans[3].start, spans[3].end - spans[3].start), "-1.5e+3");
    EXPECT_EQ(spans[3].color, ui::views::http_request_view::json_token_color(JsonTokenKind::Number, CodeTheme::SolarizedDark));

    ui::views::http_request_view::JsonHighlighter light(tokens, CodeTheme::MatchAppearance, false);
    EXPECT_EQ(light.theme(), CodeTheme::InspiredGitHub);
    EXPECT_EQ(ui::views::http_request_view::json_token_color(JsonTokenKind::Keyword, CodeTheme::Eighties),
              ui::theme::Color::rgb(0xcc / 255.0f, 0x99 / 255.0f, 0xcc / 255.0f));
    // A line beyond the tokens, and a shorter text than tokenized, are safe.
    std::vector<ui::toolkit::HighlightSpan> out;
    dark.highlight_line(99, "x", out);
    dark.highlight_line(1, "  \"na", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].end, 5u);
}

TEST(BodyHighlighter, AJsonHighlighterIsTheSameAsOneOverTheSameTokensInTheSameColours) {
    const std::string text = "{\"a\": [1, true]}";
    auto tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(text));
    // Equal in content but a separate object: sameness goes by which token object is shared, not
    // by comparing tokens.
    auto equal_tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(text));
    auto json = [](auto t, CodeTheme theme, bool dark) -> ui::toolkit::HighlighterRef {
        return std::make_shared<const ui::views::http_request_view::JsonHighlighter>(std::move(t), theme, dark);
    };
    const auto shown = json(tokens, CodeTheme::MatchAppearance, true);
    const std::pair<const char*, ui::toolkit::HighlighterRef> same[] = {
        {"itself", shown},
        {"made again", json(tokens, CodeTheme::MatchAppearance, true)},
        {"the theme the appearance gives", json(tokens, CodeTheme::SolarizedDark, false)},
    };
    const std::pair<const char*, ui::toolkit::HighlighterRef> other[] = {
        {"another appearance", json(tokens, CodeTheme::MatchAppearance, false)},
        {"tokens of another response", json(equal_tokens, CodeTheme::MatchAppearance, true)},
        {"another syntax", ui::views::http_request_view::make_body_highlighter("html", "<a>", CodeTheme::SolarizedDark, true)},
    };
    // Checked in both directions, since same_as has to give one answer whichever side is asked.
    // The theme is compared as resolved, so MatchAppearance in dark equals SolarizedDark.
    for (const auto& [what, next] : same) {
        EXPECT_TRUE(next->same_as(*shown)) << what;
        EXPECT_TRUE(shown->same_as(*next)) << what;
    }
    for (const auto& [what, next] : other) {
        ASSERT_NE(next, nullptr) << what;
        EXPECT_FALSE(next->same_as(*shown)) << what;
        EXPECT_FALSE(shown->same_as(*next)) << what;
    }
}

TEST(BodyHighlighter, SyntaxByContentTypeAndMarkup) {
    // The first test that holds, on the content type as stored.
    const std::pair<const char*, const char*> types[] = {
        {"application/vnd.api+json; charset=utf-8", "json"}, {"application/xhtml+xml", "html"},
        {"image/svg+xml", "xml"},           {"text/javascript", "javascript"}, {"application/ecmascript", "javascript"},
        {"text/css", "css"},                {"text/x-yaml", "yaml"},           {"application/yml", "yaml"},
        {"text/markdown", "markdown"},      {"text/plain", "text"},            {"Text/HTML", "text"},
    };
    // Matching regards case, so "Text/HTML" falls through to "text". "application/xhtml+xml" must
    // come out as html although it also ends in xml.
    for (const auto& [type, syntax] : types) EXPECT_EQ(corvane_client::ui::views::http_request_view::preview_syntax(type), syntax) << type;
    EXPECT_EQ(ui::views::http_request_view::make_body_highlighter("text", "abc", CodeTheme::Ocean, true), nullptr);
    // The limit itself is still highlighted; one byte more gives no highlighter.
    EXPECT_EQ(ui::views::http_request_view::make_body_highlighter("json", std::string(ui::views::http_request_view::kHighlightLimit + 1, ' '), CodeTheme::Ocean, true), nullptr);
    EXPECT_NE(ui::views::http_request_view::make_body_highlighter("json", std::string(ui::views::http_request_view::kHighlightLimit, ' '), CodeTheme::Ocean, true), nullptr);

    // The "<" in "t < u" opens no tag and gets no span. The comment runs over a line break, so the
    // second line needs to know it began inside one; it yields one span per line.
    const std::string html = "<a href=\"x\">t < u</a><!-- one\ntwo -->\n<br/>";
    auto h = ui::views::http_request_view::make_body_highlighter("html", html, CodeTheme::Ocean, true);
    ASSERT_NE(h, nullptr);
    std::vector<std::string> texts;
    for (const auto& s : spans_of(*h, html)) texts.push_back(html.substr(s.start, s.end - s.start));
    EXPECT_EQ(texts, (std::vector<std::string>{"<a", "href", "\"x\"", ">", "</a", ">", "<!-- one", "two -->", "<br",
                                               "/>"}));
}

}  // namespace

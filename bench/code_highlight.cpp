// The code highlighters: the time to colour a script of just under the
// highlighting limit and bodies built to hurt a tokenizer (openers that
// never close, one long line of markup), and one keystroke in the
// pre-request script editor of the real window (Qt offscreen platform)
// while it holds that script, coloured as JavaScript.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "ui/qt/app_window.hpp"
#include "ui/update/update.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"
#include "ui/views/main_view.hpp"

#include "bench_window.hpp"
#include "keystroke_loop.hpp"

namespace ui = corvane_client::ui;
namespace app = corvane_client::ui::app;
using Clock = std::chrono::steady_clock;
using T = ui::update::TabMessage;
using corvane_client::CodeTheme;

namespace {

// Appends one block of JavaScript after another until 200 bytes or fewer are left. A block takes
// 142 bytes plus three times the digits of i, 145 for i = 7, so the last one cannot carry the text
// past size. The result ends on a whole block; a size of 200 or less gives an empty string.
std::string script_of(std::size_t size) {
    std::string out;
    // The 200 is added on the left because size - 200 would wrap around for a small unsigned size.
    for (int i = 0; out.size() + 200 < size; ++i)
        out += "/* step " + std::to_string(i) + " */\nconst v" + std::to_string(i) +
               " = pm.environment.get(\"key\") || `fallback ${" + std::to_string(i) +
               "}`;\nif (v.length > 3) { pm.test('ok', () => pm.expect(v).toBe(\"x\")); } // done\n";
    return out;
}

// Median of 20 constructions of a highlighter in milliseconds, or -1 when make_body_highlighter
// returns none. The clock is read before h goes out of scope, so its destruction is not in the
// figure.
double colour_ms(std::string_view syntax, const std::string& text) {
    std::vector<double> runs;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        auto h = ui::views::http_request_view::make_body_highlighter(syntax, text, CodeTheme::SolarizedDark, true);
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!h) return -1;
    }
    return corvane_bench::percentile(runs, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is created, so this must come before
    // AppWindow.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The 1000 bytes of room keep every case below the limit: an opener adds at most 6 bytes to
    // size, and the markup, grown by 18 at a time, ends at most 17 above it.
    const std::size_t size = ui::views::http_request_view::kHighlightLimit - 1000;
    const std::string script = script_of(size);
    std::string markup;
    while (markup.size() < size) markup += "<b class=\"c\">x</b>";
    // In the Rust case only a quote followed by four hashes closes the string, so each quote is a
    // possible end that fails.
    const std::pair<const char*, std::pair<const char*, std::string>> cases[] = {
        {"script", {"javascript", script}},
        {"unclosed comment", {"javascript", "/*" + std::string(size, '*')}},
        {"unclosed template", {"javascript", "`" + std::string(size, '$')}},
        {"raw string quotes", {"rust", "r####\"" + std::string(size, '"')}},
        {"markdown brackets", {"markdown", std::string(size, '[')}},
        {"markdown emphasis", {"markdown", std::string(size / 2, '*') + std::string(size / 2, '_')}},
        {"yaml colons", {"yaml", std::string(size, ':')}},
        {"markup on one line", {"html", markup}},
    };
    for (const auto& [name, c] : cases)
        std::printf("colour %s (%s, %zu bytes): median %.3f ms\n", name, c.first, c.second.size(),
                    colour_ms(c.first, c.second));

    // Declared outside the block below, so that the window is gone before its folder is removed,
    // on the early returns too.
    const corvane_bench::BenchFolder folder("highlight");
    int status = 0;
    {
        ui::qt::AppWindow window(argc, argv, folder.window_context());
        auto& host = window.host();
        auto& program = window.program();
        host.show();
        host.process_events();
        constexpr int kKeys = 200;
        // Puts the script into the editor of the tab's `content` through the
        // message `action` makes, then times keystrokes in its widget `id`;
        // false when the widget is not shown.
        const auto fill_and_time = [&](const ui::toolkit::EditorContent& content, auto action, const char* id, const char* what) {
            // The edit spans the whole old text, so the script replaces it.
            program.dispatch(ui::update::Message{ui::update::Tab{0, action(ui::toolkit::EditorAction::make_edit(
                                                          content.revision(), ui::toolkit::EditorEdit{0, content.text().size(), script},
                                                          script.size()))}});
            // Rendering and handling events come before the lookup, so that the editor of the tab
            // just selected can exist.
            program.render_now();
            host.process_events();
            QWidget* editor = host.window()->findChild<QWidget*>(QString::fromLatin1(id));
            if (!editor) return false;
            const auto before = content.text().size();
            const auto f = corvane_bench::measure_keystrokes(
                host, editor, kKeys, [&] { program.render_now(); }, [&] { return ui::views::view(program.state()); });
            corvane_bench::print_keystrokes(what, f);
            // Reads the text again through the reference: 200 keys must add exactly 200 bytes. A
            // mismatch sets exit status 3 and lets the measurements go on, while a missing widget
            // ends main with 4 or 5.
            if (content.text().size() != before + kKeys) status = 3;
            return true;
        };
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Scripts}}}});
        if (!fill_and_time(program.state().tabs[0].pre_request_script,
                           [](ui::toolkit::EditorAction a) { return T{T::PreRequestScriptAction{std::move(a)}}; },
                           "pre-request-script", "keystroke in the pre-request script editor, 99 KB script coloured"))
            return 4;

        // The same text as a plain body, for comparison: no colouring.
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::EditorTabSelected{app::RequestEditorTab::Body}}}});
        program.dispatch(ui::update::Message{ui::update::Tab{0, T{T::RawContentTypeSelected{corvane_client::RawBodyFormat::Text}}}});
        if (!fill_and_time(program.state().tabs[0].body,
                           [](ui::toolkit::EditorAction a) { return T{T::BodyEditorAction{std::move(a)}}; }, "body-editor",
                           "keystroke in the body editor, the same text as plain text"))
            return 5;
    }
    return status;
}

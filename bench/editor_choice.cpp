// The read-only body editor on a 5 MB pretty-printed JSON body, two ways,
// both coloured from the same JSON tokens: QScintilla as the renderer uses
// it (its text editor node with the JSON highlighter), and Qt's
// QPlainTextEdit with a QSyntaxHighlighter over the same tokens. Load is
// the text set until the first frame is painted; scrolling is one page
// down and its repaint, over 200 pages from the top, then a jump to the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <Qsci/qsciscintilla.h>

#include "services/json_tokens.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/qt/host.hpp"
#include "ui/qt/icon_font.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"

namespace ui = corvane_client::ui;
namespace services = corvane_client::services;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes its own copy, because sorting must not reorder the caller's samples. The vector must not
// be empty. With an even count it returns the upper of the two middle values: for 200 samples that
// is index 100.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The size is tested before each record, so the text ends with the first record that reaches 5
// MiB, plus a short tail. Each record spans seven lines and is pure ASCII, which lets byte counts
// stand for character counts further down.
std::string five_mb_json() {
    std::string out = "[\n";
    for (int i = 0; out.size() < 5 * 1024 * 1024; ++i) {
        out += "  {\n    \"id\": " + std::to_string(i) + ",\n    \"name\": \"user-" + std::to_string(i) +
               "\",\n    \"active\": " + (i % 2 ? "true" : "false") + ",\n    \"score\": " + std::to_string(i * 0.25) +
               ",\n    \"tags\": [\"alpha\", \"beta\", null]\n  },\n";
    }
    // Each generated record ends with a comma, so an empty object has to follow to keep the array
    // valid JSON.
    out += "  {}\n]\n";
    return out;
}

// Bridges the shared line highlighter to Qt. A block number is passed on as a line index, so the
// document must hold exactly the text the tokens were made from; any other text would be coloured
// with the wrong lines' tokens.
class TokenHighlighter : public QSyntaxHighlighter {
public:
    // The base constructor makes the document this object's parent, and the parent deletes it.
    // That is why main can create it with new and keep no pointer.
    TokenHighlighter(QTextDocument* doc, ui::toolkit::HighlighterRef h) : QSyntaxHighlighter(doc), h_(std::move(h)) {}

protected:
    void highlightBlock(const QString& text) override {
        const QByteArray utf8 = text.toUtf8();
        // The buffer is a member so that its storage is reused from block to block; clearing it
        // keeps the previous block's spans off this one.
        spans_.clear();
        h_->highlight_line(static_cast<std::size_t>(currentBlock().blockNumber()),
                           std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), spans_);
        // The text is ASCII here, so byte and character offsets agree.
        for (const auto& s : spans_) {
            QTextCharFormat f;
            f.setForeground(QColor::fromRgbF(s.color.r, s.color.g, s.color.b, s.color.a));
            // Spans hold a start and an end, while setFormat wants a start and a length: a span
            // from 4 to 8 becomes start 4, length 4.
            setFormat(static_cast<int>(s.start), static_cast<int>(s.end - s.start), f);
        }
    }

private:
    ui::toolkit::HighlighterRef h_;
    std::vector<ui::toolkit::HighlightSpan> spans_;
};

struct Figures {
    double load_ms = 0;
    double page_ms = 0;
    double page_max_ms = 0;
    double end_ms = 0;
};

// The view must stand at the top on entry, since each step continues from the position the last
// one left. The paint callable has to paint before it returns; a merely queued repaint would fall
// outside the timed interval.
template <class Scroll, class Paint>
void measure_scrolling(Figures& f, Scroll scroll_pages, Paint paint) {
    std::vector<double> pages;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        scroll_pages(1);
        paint();
        pages.push_back(ms_since(start));
    }
    f.page_ms = median(pages);
    f.page_max_ms = *std::max_element(pages.begin(), pages.end());
    const auto start = Clock::now();
    // Far more pages than the body has, so the view's own limit or the callable's clamp decides
    // where the jump stops.
    scroll_pages(1'000'000);
    paint();
    f.end_ms = ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // before the host is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string body = five_mb_json();
    // Tokenizing happens once, ahead of both measurements, so neither load figure includes it.
    const auto tokens = std::make_shared<const services::JsonTokens>(services::tokenize_json(body));
    const ui::toolkit::HighlighterRef highlighter =
        std::make_shared<ui::views::http_request_view::JsonHighlighter>(tokens, corvane_client::CodeTheme::SolarizedDark, true);
    const auto lines = tokens->line_starts.size();
    std::printf("body: %.2f MB, %zu lines\n", static_cast<double>(body.size()) / (1024.0 * 1024.0), lines);

    ui::toolkit::WindowSettings settings;
    settings.title = "editor bench";
    settings.size = {1024, 768};
    settings.fonts.push_back(ui::qt::lucide_font_bytes());
    ui::qt::ProgramHost host(argc, argv, settings);
    host.show();
    host.process_events();

    // QScintilla through the renderer: the node the response panel uses.
    Figures sci;
    {
        using w = ui::toolkit::Widgets<int>;
        ui::toolkit::EditorContent empty;
        // An empty editor is rendered and its events are handled first, which keeps the cost of
        // that first render out of the load figure.
        host.render(w::text_editor(empty).highlighter(highlighter).monospace().size(13).width(ui::toolkit::Fill).height(ui::toolkit::Fill).node(),
                    true, "bench");
        host.process_events();
        ui::toolkit::EditorContent content;
        content.set_text(body);
        // The clock starts after the content object has been filled, so set_text is not part of
        // this figure.
        const auto start = Clock::now();
        host.render(w::text_editor(content).highlighter(highlighter).monospace().size(13).width(ui::toolkit::Fill).height(ui::toolkit::Fill).node(),
                    true, "bench");
        auto* editor = host.window()->findChild<QsciScintilla*>();
        if (!editor) return 2;
        // repaint() paints before it returns, whereas update() would only queue the work and the
        // clock would stop too early.
        editor->viewport()->repaint();
        sci.load_ms = ms_since(start);
        const long per_page = editor->SendScintilla(QsciScintilla::SCI_LINESONSCREEN);
        measure_scrolling(
            sci, [&](long pages) { editor->SendScintilla(QsciScintilla::SCI_LINESCROLL, 0L, pages * per_page); },
            [&] { editor->viewport()->repaint(); });
        // Scintilla reports its length in bytes, so equality with the body size shows that the
        // whole text reached the editor.
        if (editor->SendScintilla(QsciScintilla::SCI_GETLENGTH) != static_cast<long>(body.size())) return 3;
    }

    // QPlainTextEdit with a QSyntaxHighlighter over the same tokens.
    Figures plain;
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        // Without wrapping each line takes one row, so the scroll bar counts in lines.
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setFont(QFont(QStringLiteral("monospace"), 10));
        edit.resize(1000, 700);
        edit.show();
        QCoreApplication::processEvents();
        // Here the conversion from UTF-8 to Qt's UTF-16 string is inside the timed part.
        const auto start = Clock::now();
        edit.setPlainText(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
        new TokenHighlighter(edit.document(), highlighter);  // colours every block now
        edit.viewport()->repaint();
        plain.load_ms = ms_since(start);
        auto* bar = edit.verticalScrollBar();
        measure_scrolling(
            plain, [&](long pages) {
                const long target = static_cast<long>(bar->value()) + pages * static_cast<long>(bar->pageStep());
                // The limit is applied while the value is still a long, before the cast to int. At
                // value 40 with a page step of 40, one page gives 80; the million-page jump gives
                // about 40 million and is cut to the maximum.
                bar->setValue(static_cast<int>(std::min<long>(target, bar->maximum())));
            },
            [&] { edit.viewport()->repaint(); });
    }

    for (const auto& [name, f] : {std::pair{"QScintilla (renderer text editor, span lexer)", sci},
                                  std::pair{"QPlainTextEdit + QSyntaxHighlighter", plain}}) {
        std::printf("%s:\n  load to first frame %.0f ms\n  page down + repaint: median %.2f ms, max %.2f ms\n"
                    "  jump to the end + repaint %.2f ms\n",
                    name, f.load_ms, f.page_ms, f.page_max_ms, f.end_ms);
    }
    return 0;
}

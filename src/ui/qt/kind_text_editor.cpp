// Multi-line text editors (Scintilla): the text is copied in only when the
// content's revision is not the one shown, edits, selections and scrolls
// are reported as editor actions, and the colouring is kept while the
// view's highlighter colours as the one shown does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <Qsci/qsciscintillabase.h>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/span_lexer.hpp"
#include "ui/qt/style_sheets.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

// Keeps a Scintilla editor and the view's text content in step in both directions. create connects
// the notifications through follow, which reports the user's edits, selections and scrolls as
// actions; patch applies the node with a Syncing object alive, so that its own changes are not
// reported. The revision, anchor and caret held here are written by both sides and mark what the
// two already agree on, which is how an edit that comes back from the view is not copied in again.
// Colouring goes through a lexer that is kept when restyle_from_change can carry it over.
class TextEditorPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* editor = new EditorWidget();
        follow(r, rec, editor);
        return editor;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override;

private:
    void follow(Renderer::Impl& r, Rec& rec, EditorWidget* editor);
    // Another highlighter for the text shown: returns false when it cannot
    // be told what changed, and the lexer has to go.
    bool restyle_from_change(EditorWidget* editor, const HighlighterRef& next);

    Given<QString> sheet_;
    Given<FontKey> font_;
    Given<EditorStyle> style_;
    Given<QMargins> margins_;
    Given<bool> read_only_;
    Given<bool> wrap_;
    Given<std::string> placeholder_;
    // Kept so that the next highlighter can be compared with it and asked for its first changed
    // line.
    HighlighterRef highlighter_;  // the one the lexer uses
    SpanLexer* lexer_ = nullptr;  // the editor's, while it has one
    // The revision of the content the widget's text stands for: moved on by each reported edit and
    // by patch.
    std::uint64_t shown_revision_ = 0;
    std::size_t anchor_ = 0, caret_ = 0;
    int first_line_ = 0;
};

void TextEditorPart::follow(Renderer::Impl& r, Rec& rec, EditorWidget* editor) {
    Rec* at = &rec;
    QObject::connect(editor, &QsciScintillaBase::SCN_MODIFIED, rec.context(),
                     [this, &r, at, editor](int position, int type, const char* text, int length, int, int, int, int,
                                            int, int) {
                         // Runs before the check of syncing, so the placeholder also follows texts
                         // that patch puts in.
                         editor->refresh_placeholder();
                         if (at->syncing || !at->node || !at->node->on_action) return;
                         EditorEdit edit;
                         // Scintilla counts in bytes. Inserting three bytes at 5 gives a caret of
                         // 8; deleting three bytes at 5 gives removed = 3 and a caret of 5.
                         edit.start = static_cast<std::size_t>(position);
                         std::size_t caret = edit.start;
                         if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) {
                             // The text passed by Scintilla need not end in a null, so its length
                             // decides how much is taken.
                             edit.inserted.assign(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
                             caret += edit.inserted.size();
                         } else if (type & QsciScintillaBase::SC_MOD_DELETETEXT) {
                             edit.removed = static_cast<std::size_t>(length);
                         } else {
                             // Scintilla also sends this notification for other changes, such as
                             // styling, which are no edits of the text.
                             return;
                         }
                         auto action = EditorAction::make_edit(shown_revision_, std::move(edit), caret);
                         // Read before the action is moved away. When the view's content returns
                         // with this revision, patch finds it equal and leaves the text alone.
                         shown_revision_ = action.new_revision;
                         // Records where the caret is expected after the edit, so that the update
                         // that follows reports a selection only if it lies elsewhere.
                         anchor_ = caret_ = caret;
                         r.emit_from(at, at->node->on_action(std::move(action)));
                     });
    QObject::connect(editor, &QsciScintillaBase::SCN_UPDATEUI, rec.context(), [this, &r, at, editor](int updated) {
        if (at->syncing || !at->node || !at->node->on_action) return;
        const auto anchor = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        const auto caret = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        // The notification comes for many reasons, repaints of styled text among them; only a
        // position that differs from the last one known is sent.
        if (anchor != anchor_ || caret != caret_) {
            anchor_ = anchor;
            caret_ = caret;
            r.emit_from(at, at->node->on_action(EditorAction::select(anchor, caret)));
        }
        if (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL) {
            const int first = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
            if (first != first_line_) {
                first_line_ = first;
                r.emit_from(at, at->node->on_action(EditorAction::scroll(first)));
            }
        }
    });
    // Returns true only when the binding gave a message and it was sent; with no binding, or none
    // for this key, the result is false.
    editor->key_hook = [&r, at](const KeyPress& key) {
        if (!at->node || !at->node->key_binding) return false;
        auto message = at->node->key_binding(key);
        if (!message) return false;
        r.emit_from(at, std::move(*message));
        return true;
    };
}

// The colouring of an edited text: the lines above the first change keep
// their styles, the rest is styled again as it is shown.
bool TextEditorPart::restyle_from_change(EditorWidget* editor, const HighlighterRef& next) {
    // With no highlighter on one side there is nothing to compare, and patch has to set or remove
    // the lexer.
    if (!lexer_ || !highlighter_ || !next) return false;
    const auto from = next->first_change_since(*highlighter_);
    if (!from) return false;
    lexer_->set_highlighter(next);
    const long lines = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    const long pos = static_cast<long>(*from) < lines
                         ? editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(*from))
                         : editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // Text beyond the styled end will be styled when it is shown anyway. Otherwise the styled end
    // is moved back to the change, and the repaint asks for the rest anew: with 500 bytes styled
    // and a change at 200, the first 200 keep their styles.
    if (pos >= 0 && pos < editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED)) {
        editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(pos));
        editor->viewport()->update();
    }
    highlighter_ = next;
    return true;
}

void TextEditorPart::patch(Renderer::Impl& r, Rec& rec, const Node& node) {
    auto* editor = static_cast<EditorWidget*>(rec.widget);
    const Syncing own(rec);
    const auto styles = styles_for<EditorStyleFn>(node, r.theme, kInputStatuses, text_editor_style);
    r.apply_sheet(sheet_, editor, editor_sheet(styles));
    const FontKey font_key{node.text_size > 0 ? node.text_size : 13, node.font, node.weight};
    const bool font_changed = font_.update(font_key);
    const bool style_changed = style_.update(styles[0]);
    // A new lexer or font makes Scintilla measure the lines again, and
    // while it does it pulls the view up from the end of a long text: the
    // lines shown before are shown after (a theme switch keeps the match
    // of a search in view).
    const long first_shown = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    bool measured_again = false;
    bool lexer_changed = !same_highlighting(highlighter_, node.highlighter);
    // The cheaper way is tried first; on success the lexer stays, and the fonts and colours need
    // no new setup on its account.
    if (lexer_changed && restyle_from_change(editor, node.highlighter)) {
        ++r.stats.property_sets;
        lexer_changed = false;
    }
    if (lexer_changed) {
        QsciLexer* old = editor->lexer();
        lexer_ = node.highlighter ? new SpanLexer(editor, node.highlighter) : nullptr;
        editor->setLexer(lexer_);
        // Deleted only after setLexer has put the new one in its place, and later through the
        // event loop.
        if (old) old->deleteLater();
        highlighter_ = node.highlighter;
        measured_again = true;
        ++r.stats.property_sets;
    }
    Node sized = node;
    // Gives font_of the size with the default already filled in, so the font agrees with the key
    // compared above.
    sized.text_size = font_key.size;
    QFont f = font_of(sized, 13);
    // Scintilla sizes its fonts in points.
    const qreal dpi = editor->logicalDpiY() > 0 ? editor->logicalDpiY() : 96.0;
    // A point is 1/72 inch: 13 pixels at 96 dpi become 9.75 points.
    f.setPointSizeF(font_key.size * 72.0 / dpi);
    // A new lexer has no base colours or font yet, so it needs them even when the style and the
    // font are unchanged.
    if (font_changed || style_changed || lexer_changed) {
        const QColor paper = to_qcolor(styles[0].background), text = to_qcolor(styles[0].value);
        if (lexer_) {
            lexer_->set_base(paper, text, f);
        } else {
            editor->setFont(f);
            editor->setPaper(paper);
            editor->setColor(text);
        }
        editor->setCaretForegroundColor(text);
        editor->setSelectionBackgroundColor(to_qcolor(styles[0].selection));
        editor->setMarginsBackgroundColor(paper);
        measured_again = true;
        ++r.stats.style_sets;
    }
    if (measured_again) {
        // Asking the line height has Scintilla measure the new styles now.
        editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
        if (editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) != first_shown)
            editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(first_shown));
    }
    if (margins_.update(margins_of(node.padding_set ? node.padding : Padding(5)))) {
        editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, static_cast<long>(margins_.value().left()));
        editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, static_cast<long>(margins_.value().right()));
    }
    // An editor without on_action could not report its edits, so it is read-only too.
    if (read_only_.update(node.read_only || !node.on_action)) {
        editor->setReadOnly(read_only_.value());
        ++r.stats.property_sets;
    }
    if (wrap_.update(node.wrap)) {
        editor->setWrapMode(node.wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
        ++r.stats.property_sets;
    }
    if (node.content) {
        const EditorContent& content = *node.content;
        // The revision is compared first because it is cheap; the texts are compared only when it
        // differs.
        if (content.revision() != shown_revision_) {
            // Only a text the widget does not show already is copied in.
            if (editor->text_view() != std::string_view(content.text())) {
                editor->replace_text(content.text());
                ++r.stats.editor_text_sets;
            }
            shown_revision_ = content.revision();
        }
        // Read after the text was replaced, since that can move the caret.
        const auto anchor = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        const auto caret = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        if (anchor != content.anchor() || caret != content.cursor()) {
            // Sent only on a difference, because SCI_SETSEL also scrolls the caret into view.
            editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(content.anchor()),
                                  static_cast<long>(content.cursor()));
            ++r.stats.property_sets;
        }
        // Recorded so that an update notification arriving after this patch has returned is not
        // reported as the user's selection.
        anchor_ = content.anchor();
        caret_ = content.cursor();
    }
    if (editor->set_marks(node.marks.get())) ++r.stats.property_sets;
    // The placeholder is drawn with the colour and font passed here, so a change of either sets it
    // again with the same text.
    if (placeholder_.update(node.placeholder) || style_changed || font_changed)
        editor->set_placeholder(to_qstring(node.placeholder), styles[0].placeholder, f);
}

}  // namespace

std::unique_ptr<KindPart> make_text_editor_part() { return std::make_unique<TextEditorPart>(); }

}  // namespace corvane_client::ui::qt

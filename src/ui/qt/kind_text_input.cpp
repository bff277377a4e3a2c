// One-line text inputs. Every change of the text that the renderer did not
// make is the user's, whoever made it.
#include <algorithm>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/style_sheets.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

// Keeps the last known text in text_. User edits arrive through textChanged, the view's values
// through patch, and the record's syncing flag tells the two apart.
class TextInputPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* edit = new QLineEdit();
        // Typing, and also assistive technology, input methods, drag and
        // drop, middle-click paste and undo, which textEdited does not
        // report.
        QObject::connect(edit, &QLineEdit::textChanged, rec.context(), [this, &r, at = &rec](const QString& text) {
            // setText emits textChanged before it returns, so the renderer's own writes come back
            // here and must not be reported as typing.
            if (at->syncing) return;
            std::string value = to_utf8(text);
            if (text_.holds(value)) return;
            // With no on_input the view cannot take the change, so the widget goes back to text_,
            // which still holds the earlier value.
            if (!at->node->on_input) return r.restore_value(*at);
            text_.set(std::move(value));  // the widget shows it already
            // text_ already holds the new text when the message goes out. If the user turns "ab"
            // into "abc" and the view answers with "ab" again, patch sees a difference and writes
            // "ab" back.
            r.emit_from(at, at->node->on_input(text_.value()));
        });
        QObject::connect(edit, &QLineEdit::returnPressed, rec.context(), [&r, at = &rec] {
            if (at->node->on_submit) r.emit_from(at, *at->node->on_submit);
        });
        // Without this, event() below would not be called for the widget's key presses.
        r.watch(edit, &rec);
        return edit;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* edit = static_cast<QLineEdit*>(rec.widget);
        const auto styles = styles_for<TextInputStyleFn>(node, r.theme, kInputStatuses, text_input_style);
        r.apply_sheet(sheet_, edit, input_sheet(styles, node.padding_set ? node.padding : Padding(5)));
        r.apply_placeholder_color(placeholder_color_, edit, styles[0].placeholder);
        r.apply_font(font_, edit, node, r.default_text_size);
        if (text_.update(node.text)) {
            const QString value = to_qstring(node.text);
            // setText would drop the selection and the undo history, so a widget that already
            // shows the value is left alone.
            if (edit->text() != value) {
                const Syncing own(rec);
                const int cursor = edit->cursorPosition();
                edit->setText(value);
                // setText moves the cursor to the end, so the old position is put back, cut to the
                // new length: cursor 8 with a new text of 5 characters ends at 5.
                edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(value.size())));
                ++r.stats.text_sets;
            }
        }
        if (placeholder_.update(node.placeholder)) {
            edit->setPlaceholderText(to_qstring(node.placeholder));
            ++r.stats.text_sets;
        }
        if (secure_.update(node.secure)) edit->setEchoMode(node.secure ? QLineEdit::Password : QLineEdit::Normal);
        // An input whose node has no on_input is disabled, not just read-only.
        if (enabled_.update(static_cast<bool>(node.on_input))) {
            edit->setEnabled(enabled_.value());
            ++r.stats.property_sets;
        }
    }

    // The input's key bindings, and a paste the view takes itself.
    bool event(Renderer::Impl& r, Rec& rec, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The view's binding is asked first, so it can take any key, the paste shortcut and Enter
        // included. Returning true keeps the key from the widget.
        if (rec.node->key_binding) {
            if (auto message = rec.node->key_binding(key_press_of(*key))) {
                r.emit_from(&rec, std::move(*message));
                return true;
            }
        }
        // The clipboard text goes to the view and is not inserted. This covers the keyboard
        // shortcut only; other ways to paste change the text and are reported by textChanged. A
        // clipboard without text gives an empty string.
        if (rec.node->on_paste && key->matches(QKeySequence::Paste)) {
            r.emit_from(&rec, rec.node->on_paste(to_utf8(QGuiApplication::clipboard()->text())));
            return true;
        }
        return false;
    }

    // Called by restore_value under a Syncing guard, so the textChanged handler ignores this
    // write.
    void restore(Rec& rec) override { static_cast<QLineEdit*>(rec.widget)->setText(to_qstring(text_.value())); }

private:
    Given<std::string> text_;
    Given<std::string> placeholder_;
    Given<QString> sheet_;
    Given<QRgb> placeholder_color_;
    Given<FontKey> font_;
    Given<bool> secure_;
    Given<bool> enabled_;
};

}  // namespace

std::unique_ptr<KindPart> make_text_input_part() { return std::make_unique<TextInputPart>(); }

}  // namespace corvane_client::ui::qt

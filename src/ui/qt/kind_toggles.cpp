// Check boxes and switches: a label and an on/off state that the view
// controls.
#include <array>

#include <QAbstractButton>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

// One part for both looks. switch_ is fixed at construction and decides which widget class create
// makes, and the casts in patch rely on that choice.
class TogglePart final : public KindPart {
public:
    explicit TogglePart(bool switch_look) : switch_(switch_look) {}

    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* button = switch_ ? static_cast<QAbstractButton*>(new ToggleWidget()) : new CheckBoxWidget();
        // Every change of the check state that the renderer did not make
        // (a click, the keyboard, or the toggle action of assistive
        // technology, which does not click).
        QObject::connect(button, &QAbstractButton::toggled, rec.context(), [this, &r, at = &rec](bool on) {
            // setChecked emits toggled before it returns, so changes made by patch and restore are
            // stopped here.
            if (at->syncing) return;
            // Without a handler the view cannot accept the change. checked_ is not touched, so the
            // restore puts the earlier state back.
            if (!at->node->on_toggle) return r.restore_value(*at);
            checked_ = on;
            r.emit_from(at, at->node->on_toggle(on));
        });
        return button;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* button = static_cast<QAbstractButton*>(rec.widget);
        if (text_.update(node.text)) {
            button->setText(to_qstring(node.text));
            ++r.stats.text_sets;
        }
        r.apply_font(font_, button, node, r.default_text_size);
        // Compared with the widget itself, not with the last node: after a click turns it on and
        // the view still says off, isChecked() is true, node.checked is false, and the box is
        // switched back.
        if (button->isChecked() != node.checked) {
            const Syncing own(rec);
            button->setChecked(node.checked);
            ++r.stats.property_sets;
        }
        // Kept equal to the widget, since restore later writes this value.
        checked_ = node.checked;
        if (!switch_) {
            FocusMark ring = focus_mark_style(r.theme);
            // A check box gets the theme's focus mark with its tint made transparent; the switch
            // below gets the mark unchanged.
            ring.tint = kTransparent;
            static_cast<CheckBoxWidget*>(button)->set_focus_mark(ring);
        }
        // A toggle whose node has no on_toggle is shown disabled.
        if (enabled_.update(static_cast<bool>(node.on_toggle))) button->setEnabled(enabled_.value());
        if (switch_) {
            auto* toggle = static_cast<ToggleWidget*>(button);
            // The node's own style function wins; with any other style held, the default
            // toggle_style is used.
            const ToggleStyleFn fn = std::holds_alternative<ToggleStyleFn>(node.style) ? std::get<ToggleStyleFn>(node.style)
                                                                                       : ToggleStyleFn(toggle_style);
            // Two slots per status, off before on, at i * 2 + on: hovered and on is 1 * 2 + 1 = 3,
            // disabled and off is 2 * 2 + 0 = 4. set_styles relies on this order.
            std::array<ToggleStyle, 6> styles;
            const ToggleStatus statuses[] = {ToggleStatus::Active, ToggleStatus::Hovered, ToggleStatus::Disabled};
            for (std::size_t i = 0; i < 3; ++i)
                for (int on = 0; on < 2; ++on) styles[i * 2 + on] = fn(r.theme, statuses[i], on == 1);
            if (toggle->set_styles(styles)) ++r.stats.style_sets;
            toggle->set_focus_mark(focus_mark_style(r.theme));
        }
    }

    // Runs under a Syncing guard from restore_value, so the toggled handler does not report it.
    void restore(Rec& rec) override { static_cast<QAbstractButton*>(rec.widget)->setChecked(checked_); }

private:
    bool switch_;
    Given<std::string> text_;
    Given<FontKey> font_;
    Given<bool> enabled_;
    bool checked_ = false;  // as the widget shows it
};

}  // namespace

// Any kind but Toggler gives a check box; make_part sends only Checkbox and Toggler here.
std::unique_ptr<KindPart> make_toggle_part(Kind kind) { return std::make_unique<TogglePart>(kind == Kind::Toggler); }

}  // namespace corvane_client::ui::qt

// Buttons: any content, painted from a style record per status, disabled
// without a message to send.
#include <QAbstractButton>
#include <QHBoxLayout>

#include "ui/qt/kind_parts.hpp"
#include "ui/qt/style_sheets.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

class ButtonPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* button = new ButtonWidget();
        auto* l = new QHBoxLayout(button);
        l->setContentsMargins(0, 0, 0, 0);
        // The node is looked up at the time of the click, so the message comes from the latest
        // patch and the connection is made only once.
        QObject::connect(button, &QAbstractButton::clicked, rec.context(), [&r, at = &rec] {
            if (at->node->on_press) r.emit_from(at, *at->node->on_press);
        });
        return button;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* button = static_cast<ButtonWidget*>(rec.widget);
        if (button->set_styles(styles_for<ButtonStyleFn>(node, r.theme, kButtonStatuses, builtin_primary_button_style)))
            ++r.stats.style_sets;
        button->set_focus_mark(focus_mark_style(r.theme));
        // The presence of a message decides the enabled state, so a patch that adds or removes
        // on_press switches the button on or off.
        if (enabled_.update(node.on_press.has_value())) {
            button->setEnabled(enabled_.value());
            ++r.stats.property_sets;
        }
        // padding_set tells an explicit zero from no padding at all: the first gives no margins,
        // the second falls back to Padding(5, 10).
        if (margins_.update(margins_of(node.padding_set ? node.padding : Padding(5, 10)))) {
            button->layout()->setContentsMargins(margins_.value());
            ++r.stats.property_sets;
        }
        // A button needs at least one child, since front() is undefined on an empty list.
        Rec& content = r.reconcile_only_child(rec, node.children.front());
        const Node& child = shown(*node.children.front());
        // Content that fills the width gets no alignment and takes the whole room inside the
        // margins. Other content keeps its own size, at the left and centred vertically.
        r.place_single(button->layout(), content,
                       fills(effective_length(child, true)) ? Qt::Alignment() : (Qt::AlignLeft | Qt::AlignVCenter));
    }

private:
    Given<bool> enabled_;
    Given<QMargins> margins_;
};

}  // namespace

std::unique_ptr<KindPart> make_button_part() { return std::make_unique<ButtonPart>(); }

}  // namespace corvane_client::ui::qt

// What only shows something: rules, spinners and progress bars.
#include <algorithm>
#include <cmath>

#include <QProgressBar>

#include "ui/qt/kind_parts.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

// Draws rules, spinners and progress bars, which take values from the node and send no messages.
// create makes the widget once, and patch then brings it up to date, counting changes in the
// renderer's stats where it can tell that something changed.
class RulePart final : public KindPart {
public:
    // The orientation is the widget's for good.
    QWidget* create(Renderer::Impl&, Rec& rec) override { return new RuleWidget(rec.node ? rec.node->vertical : false); }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* rule = static_cast<RuleWidget*>(rec.widget);
        RuleStyle style;
        // A style function given by the node is called with the current theme at each patch;
        // otherwise the theme's divider style is used.
        if (auto* fn = std::get_if<RuleStyleFn>(&node.style)) style = (*fn)(r.theme);
        else style = divider_style(r.theme);
        if (rule->set_style(style)) ++r.stats.style_sets;
        rule->set_thickness(node.thickness);
    }
};

class SpinnerPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override { return new SpinnerWidget(); }
    void patch(Renderer::Impl&, Rec& rec, const Node&) override { static_cast<SpinnerWidget*>(rec.widget)->set_color(QColor()); }
};

class ProgressBarPart final : public KindPart {
public:
    QWidget* create(Renderer::Impl&, Rec&) override {
        auto* bar = new QProgressBar();
        // QProgressBar counts in whole numbers, so the share is shown in steps of a thousandth.
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        return bar;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* bar = static_cast<QProgressBar*>(rec.widget);
        const float span = node.range_max - node.range_min;
        // A value of 50 in a range of 0 to 200 gives 0.25 and the bar shows 250. Values outside
        // the range are clamped to its ends, and an empty or reversed range gives 0 instead of a
        // division by zero.
        const float share = span > 0 ? std::clamp((node.value - node.range_min) / span, 0.0f, 1.0f) : 0.0f;
        if (share_.update(share)) {
            bar->setValue(static_cast<int>(std::lround(share * 1000)));
            ++r.stats.property_sets;
        }
        // A height left to the content becomes a fixed 10 pixels.
        if (node.height.mode == Length::Mode::Shrink) bar->setFixedHeight(10);
    }

private:
    Given<float> share_;  // of the range shown, 0 to 1
};

}  // namespace

std::unique_ptr<KindPart> make_indicator_part(Kind kind) {
    switch (kind) {
        case Kind::Rule: return std::make_unique<RulePart>();
        case Kind::Spinner: return std::make_unique<SpinnerPart>();
        default: return std::make_unique<ProgressBarPart>();
    }
}

}  // namespace corvane_client::ui::qt

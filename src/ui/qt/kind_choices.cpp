// Choices among entries the view gives: pick lists and tab bars. The entry
// shown is the view's; a pick is reported and shown once the view takes it.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QTimer>

#include "ui/qt/convert.hpp"
#include "ui/qt/kind_parts.hpp"
#include "ui/qt/style_sheets.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

// Shows the view's chosen entry in a combo box or a tab bar and sends the user's picks back as
// messages. After create has connected the signals through follow, patch writes the entries first
// and the chosen one after them, with a Syncing object alive so that the changes it causes are not
// taken for picks. A pick runs through report, which turns the index into the view's value with
// value_at, stores it in selected_ and emits what on_select returns. Both directions share
// selected_, so patch can tell a pick the view took from one it did not.
class ChoicePart : public KindPart {
protected:
    // The value the view knows the entry at `index` by, none beyond the
    // entries.
    virtual std::optional<std::size_t> value_at(int index) const = 0;

    // A pick (also of the entry already shown), and every other change of
    // the current entry that the renderer did not make.
    template <class W, class Picked, class Changed>
    void follow(Renderer::Impl& r, Rec& rec, W* widget, Picked picked, Changed changed) {
        // Needs no look at syncing: activated and tabBarClicked come from the user, not from
        // setCurrentIndex. Qt drops the connection when rec.context() is destroyed, which bounds
        // the use of the captured pointers.
        QObject::connect(widget, picked, rec.context(), [this, &r, at = &rec](int index) { report(r, *at, index); });
        // This signal is also raised when patch itself fills the widget or sets the index, so
        // those changes are held back by syncing.
        QObject::connect(widget, changed, rec.context(), [this, &r, at = &rec](int index) {
            if (!at->syncing) report(r, *at, index);
        });
    }

    // The value last given by the view or picked by the user. If the view gave 0, the user picks 2
    // and the next node still says 0, the difference makes patch set the old entry again; if the
    // node says 2, nothing is left to do.
    Given<std::optional<std::size_t>> selected_;

private:
    // A click reports the choice twice (as the pick and as the change of
    // the current entry, in either order): it is sent once.
    void report(Renderer::Impl& r, Rec& rec, int index) {
        // Qt gives -1 for a click beside the tabs or for a list without a current entry. An empty
        // reported_ equals no index, so the first signal of a pick passes.
        if (index < 0 || reported_ == index) return;
        // reported_ stays unset on this path, so both signals of one click lead to a restore.
        if (!rec.node->on_select) return r.restore_value(rec);
        reported_ = index;
        // The zero timer runs once control is back in the event loop: the second signal of the
        // same click still finds the index set, while a later click on the same entry is reported
        // again.
        QTimer::singleShot(0, rec.context(), [this] { reported_.reset(); });
        const auto value = value_at(index);
        if (!value) return;
        // Stored before the message goes out, so that a render it sets off compares against what
        // the widget shows now.
        selected_.set(*value);
        r.emit_from(&rec, rec.node->on_select(*value));
    }

    std::optional<int> reported_;  // a choice already sent during this event
};

class PickListPart final : public ChoicePart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* combo = new PickListWidget();
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        follow(r, rec, combo, &QComboBox::activated, &QComboBox::currentIndexChanged);
        return combo;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* combo = static_cast<PickListWidget*>(rec.widget);
        const auto styles = styles_for<PickListStyleFn>(node, r.theme, kPickStatuses, pick_list_style);
        r.apply_sheet(sheet_, combo,
                      pick_sheet(styles, focus_mark_style(r.theme), node.padding_set ? node.padding : Padding(5)));
        r.apply_placeholder_color(placeholder_color_, combo, styles[0].placeholder_color);
        combo->set_chevron_color(to_qcolor(styles[0].text_color));
        r.apply_font(font_, combo, node, r.default_text_size);
        // clear, addItem and setCurrentIndex below all can raise currentIndexChanged; without this
        // they would go to the view as picks.
        const Syncing own(rec);
        if (options_.update(node.options)) {
            combo->clear();
            for (const auto& o : node.options) combo->addItem(to_qstring(o));
            // Refilling loses the current entry, so the selection has to be applied again even if
            // the view's value is the same as before.
            selected_.forget();
            ++r.stats.text_sets;
        }
        if (selected_.update(node.selected)) {
            // An index beyond the options shows no entry: with three options, 2 selects the last
            // one and 3 becomes -1.
            const int index =
                node.selected && *node.selected < node.options.size() ? static_cast<int>(*node.selected) : -1;
            if (combo->currentIndex() != index) combo->setCurrentIndex(index);
            ++r.stats.property_sets;
        }
        if (placeholder_.update(node.placeholder)) combo->setPlaceholderText(to_qstring(node.placeholder));
        // Without on_select a pick could not be sent, so the list is disabled.
        if (enabled_.update(static_cast<bool>(node.on_select))) combo->setEnabled(enabled_.value());
    }

    // report calls for a restore before it stores the pick, so selected_ still holds the value
    // from before it.
    void restore(Rec& rec) override {
        const auto& selected = selected_.value();
        static_cast<QComboBox*>(rec.widget)->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    }

private:
    std::optional<std::size_t> value_at(int index) const override { return static_cast<std::size_t>(index); }

    Given<std::vector<std::string>> options_;
    Given<std::string> placeholder_;
    Given<QString> sheet_;
    Given<QRgb> placeholder_color_;
    Given<FontKey> font_;
    Given<bool> enabled_;
};

// Paints a glyph of the icon font into a pixmap, since a tab takes a QIcon and not a character of
// another font. An unknown name gives a null icon. The size is at least 8, which also covers the
// -1 that pixelSize() returns for a font set in points; a 14 pixel font gives a 16 by 16 pixmap.
QIcon glyph_icon(const std::string& glyph_name, const QFont& base, const QColor& color) {
    const auto cp = glyph_code_point(glyph_name);
    if (!cp) return {};
    const int px = std::max(8, base.pixelSize());
    QPixmap pm(px + 2, px + 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f(to_qstring(kIconFontFamily));
    f.setPixelSize(px);
    p.setFont(f);
    p.setPen(color);
    p.drawText(pm.rect(), Qt::AlignCenter, to_qstring(utf8_of(*cp)));
    return QIcon(pm);
}

// Tabs known to the view by their ids.
class TabBarPart final : public ChoicePart {
public:
    QWidget* create(Renderer::Impl& r, Rec& rec) override {
        auto* bar = new QTabBar();
        bar->setDrawBase(false);
        bar->setExpanding(false);
        bar->setFocusPolicy(Qt::TabFocus);
        // The press action of assistive technology and the keyboard change
        // the current tab without a click.
        follow(r, rec, bar, &QTabBar::tabBarClicked, &QTabBar::currentChanged);
        return bar;
    }

    void patch(Renderer::Impl& r, Rec& rec, const Node& node) override {
        auto* bar = static_cast<QTabBar*>(rec.widget);
        const auto styles = styles_for<TabBarStyleFn>(node, r.theme, kTabStatuses, tab_bar_style);
        r.apply_sheet(sheet_, bar,
                      tab_sheet(styles, focus_mark_style(r.theme), node.padding_set ? node.padding : Padding(7, 6),
                                node.spacing));
        r.apply_font(font_, bar, node, r.default_text_size);
        const Syncing own(rec);
        // Comes after apply_font because glyph_icon takes its size from the bar's font.
        if (tabs_.update(node.tabs)) {
            while (bar->count() > 0) bar->removeTab(0);
            for (const auto& tab : node.tabs) {
                const int i = bar->addTab(to_qstring(tab.label));
                if (!tab.icon.empty())
                    bar->setTabIcon(i, glyph_icon(tab.icon, bar->font(), to_qcolor(styles[2].icon_color)));
            }
            // Qt makes the first tab added to an empty bar current, so the view's choice must be
            // applied again.
            selected_.forget();
            ++r.stats.text_sets;
        }
        if (selected_.update(node.selected)) {
            // Ids are turned into a position: with ids 4, 9, 7 a selected 9 gives index 1. An id
            // that is not found, or no selection, gives the first tab; of two equal ids the later
            // one wins.
            int index = 0;
            for (std::size_t i = 0; i < node.tabs.size(); ++i)
                if (node.selected && node.tabs[i].id == *node.selected) index = static_cast<int>(i);
            if (bar->currentIndex() != index) bar->setCurrentIndex(index);
            ++r.stats.property_sets;
        }
    }

private:
    std::optional<std::size_t> value_at(int index) const override {
        // Looks in the tabs last put into the bar, whose order is the one the widget's index
        // counts in.
        const auto& tabs = tabs_.value();
        if (static_cast<std::size_t>(index) >= tabs.size()) return std::nullopt;
        return tabs[static_cast<std::size_t>(index)].id;
    }

    Given<std::vector<TabLabel>> tabs_;
    Given<QString> sheet_;
    Given<FontKey> font_;
};

}  // namespace

std::unique_ptr<KindPart> make_choice_part(Kind kind) {
    if (kind == Kind::TabBar) return std::make_unique<TabBarPart>();
    return std::make_unique<PickListPart>();
}

}  // namespace corvane_client::ui::qt

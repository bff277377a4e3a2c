/*
 * Draws, sizes and steers the client's own Qt widgets, from boxes, buttons and labels to layered
 * stacks, a wrapping row layout and a Scintilla editor. The style setters return false and touch
 * nothing when the style is the one already held; paint handlers choose the record from the
 * widget's live state. Widgets with a focus mark pass their events to track_focus and repaint when
 * it reports a change. Work that needs finished layouts, such as layer masks and scrolling to a
 * mark, waits for a zero timer. One event filter on the application moves the focus by arrow keys
 * within marked regions.
 */
#include "ui/qt/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <Qsci/qsciscintillabase.h>

#include "ui/qt/convert.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/styles.hpp"

namespace corvane_client::ui::qt {

namespace {

void paint_box(QPainter& p, const QRect& area, const std::optional<Color>& background, const Border& border) {
    const bool has_border = border.width > 0 && border.color.a > 0;
    const bool has_background = background && background->a > 0;
    if (!has_border && !has_background) return;
    p.setRenderHint(QPainter::Antialiasing, true);
    // A pen is centred on its outline, so the box shrinks by half the border on each side;
    // otherwise the outer half would fall outside the widget and be cut.
    const qreal inset = has_border ? border.width / 2.0 : 0.0;
    const QRectF r = QRectF(area).adjusted(inset, inset, -inset, -inset);
    // At most half the shorter side: a radius of 999 on a borderless 100 by 30 box gives 15, a
    // pill.
    const qreal radius = std::min<qreal>(border.radius, std::min(r.width(), r.height()) / 2.0);
    p.setPen(has_border ? QPen(to_qcolor(border.color), border.width) : QPen(Qt::NoPen));
    p.setBrush(has_background ? QBrush(to_qcolor(*background)) : QBrush(Qt::NoBrush));
    if (radius > 0) p.drawRoundedRect(r, radius, radius);
    else p.drawRect(r);
}

void set_text_color(QWidget* w, const std::optional<Color>& color) {
    if (!color) {
        // An empty palette sets no role, so the widget inherits its parent's colours again.
        w->setPalette(QPalette());
        return;
    }
    QPalette pal = w->palette();
    const QColor c = to_qcolor(*color);
    // Set for all three colour groups, or Qt would show its own shade in a disabled control or an
    // inactive window.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Active, role, c);
        pal.setColor(QPalette::Inactive, role, c);
        pal.setColor(QPalette::Disabled, role, c);
    }
    w->setPalette(pal);
}

// Every event after which a control may have another status, which is why presses and enabling
// count along with the pointer's moves.
bool is_hover_event(QEvent::Type t) {
    switch (t) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::EnabledChange: return true;
        default: return false;
    }
}

}  // namespace

BoxWidget::BoxWidget(QWidget* parent) : QWidget(parent) {}

void BoxLayout::set_fill_alignment(Qt::Alignment align) {
    // Left is dropped because the layout already places a narrower child there; zero then means
    // nothing to move.
    align &= Qt::AlignHCenter | Qt::AlignRight;
    if (align == fill_alignment_) return;
    fill_alignment_ = align;
    invalidate();
}

void BoxLayout::setGeometry(const QRect& rect) {
    // The base layout goes first, as the child's width is known only afterwards. A child narrower
    // than the area is then moved, never resized.
    QVBoxLayout::setGeometry(rect);
    if (!fill_alignment_ || count() == 0) return;
    QLayoutItem* item = itemAt(0);
    QWidget* child = item->widget();
    // An item with a horizontal alignment of its own was already placed by it.
    if (!child || (item->alignment() & Qt::AlignHorizontal_Mask)) return;
    const QRect area = contentsRect();
    QRect placed = child->geometry();
    const int room = area.width() - placed.width();
    if (room <= 0) return;
    // In an area 300 wide a child of 200 leaves 100: centred it moves by 50, to the right by 100.
    placed.moveLeft(area.left() + ((fill_alignment_ & Qt::AlignHCenter) ? room / 2 : room));
    child->setGeometry(placed);
}

bool BoxWidget::set_style(const ContainerStyle& style) {
    if (style_ && *style_ == style) return false;
    const bool text_changed = !style_ || style_->text_color != style.text_color;
    style_ = style;
    if (text_changed) set_text_color(this, style.text_color);
    // solid_region reads this property: a box without background and border is looked through, so
    // clicks between its children can reach the layer below.
    setProperty("corvane_transparent", !(style.background && style.background->a > 0) && style.border.width <= 0);
    update();
    return true;
}

void BoxWidget::paintEvent(QPaintEvent*) {
    if (!style_) return;
    QPainter p(this);
    paint_box(p, rect(), style_->background, style_->border);
}

ButtonWidget::ButtonWidget(QWidget* parent) : QAbstractButton(parent) {
    // Without this attribute Qt sends no hover events, and the hovered look would not follow the
    // pointer.
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::StrongFocus);
}

bool ButtonWidget::set_styles(const std::array<ButtonStyle, 4>& styles) {
    if (styles_ && *styles_ == styles) return false;
    styles_ = styles;
    refresh_text_color();
    update();
    return true;
}

// The first match wins: a disabled button stays disabled under the pointer, and a pressed one
// counts as pressed rather than hovered. The result indexes styles_, so the records must stand in
// the order of the enum's values.
ButtonStatus ButtonWidget::status() const {
    if (!isEnabled()) return ButtonStatus::Disabled;
    if (isDown()) return ButtonStatus::Pressed;
    if (underMouse()) return ButtonStatus::Hovered;
    return ButtonStatus::Active;
}

// The content sits in a layout, which decides the size; the fixed sizes serve a button without
// one.
QSize ButtonWidget::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(16, 16); }
QSize ButtonWidget::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(0, 0); }

void ButtonWidget::refresh_text_color() {
    if (!styles_) return;
    const Color c = (*styles_)[static_cast<std::size_t>(status())].text_color;
    // A palette change spreads to all child widgets, so it is made only when the colour differs
    // from the one shown last.
    if (shown_text_ && *shown_text_ == c) return;
    shown_text_ = c;
    set_text_color(this, c);
}

bool ButtonWidget::event(QEvent* e) {
    // The base class handles the event first, so that the down state is already the new one when
    // the colour is chosen.
    const bool handled = QAbstractButton::event(e);
    if (is_hover_event(e->type())) {
        refresh_text_color();
        update();
    }
    if (track_focus(e)) update();
    return handled;
}

// Plain text keeps Qt from guessing: a text that contains tags is shown literally instead of being
// laid out as rich text.
TextLabel::TextLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

namespace {
// More characters than any window is wide: the rest of a long text is
// neither measured nor shaped.
constexpr qsizetype kElideMeasuredChars = 1000;

QString measured_part(const QString& text) {
    // A text of 1,200 characters becomes its first 1,000 and an ellipsis, which marks it as cut
    // even if the label has room for all of that.
    if (text.size() <= kElideMeasuredChars) return text;
    return text.left(kElideMeasuredChars) + QChar(0x2026);
}


// Runs of more characters than this without a break opportunity get one
// after each of their characters while the text wraps. Texts longer than
// the limit (a message or body shown whole, not a status line) are shown as
// given: laying out a long text with a break opportunity at every character
// takes the text layout seconds.
constexpr qsizetype kUnbrokenRun = 16;
constexpr qsizetype kBreakableTextLimit = 4 * 1024;

// The zero-width space is listed too, so a text that already has break opportunities is not given
// more beside them.
bool breaks_line(QChar c) { return c.isSpace() || c == QChar(0x200B) || c == u'-' || c == u'/'; }

// The text with zero-width spaces where a long word may be cut.
QString breakable(const QString& text) {
    // A text of at most 16 characters cannot hold a longer run, so it skips the loop.
    if (text.size() <= kUnbrokenRun || text.size() > kBreakableTextLimit) return text;
    QString out;
    qsizetype run = 0;
    bool changed = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        out += c;
        // In a word of 20 letters the run passes 16 at the 17th, so breaks follow the 17th, 18th
        // and 19th letters; after the 20th the text ends.
        run = breaks_line(c) ? 0 : run + 1;
        // Not inside a surrogate pair.
        if (run > kUnbrokenRun && !c.isHighSurrogate() && i + 1 < text.size() && !breaks_line(text[i + 1])) {
            out += QChar(0x200B);
            changed = true;
        }
    }
    return changed ? out : text;
}
}  // namespace

void TextLabel::set_content(const QString& text, bool elide) {
    if (full_ == text && elide_ == elide) return;
    const bool was_elided = elide_;
    full_ = text;
    elide_ = elide;
    if (!elide) {
        // The tooltip belongs to the elided form, where refresh_elided sets it, so it goes when
        // that form is left.
        if (was_elided) setToolTip({});
        refresh_wrapped();
        updateGeometry();
        return;
    }
    setWordWrap(false);
    // The shown text may be cut; assistive technology still gets all of it.
    setAccessibleName(text);
    refresh_elided();
    updateGeometry();
}

QSize TextLabel::sizeHint() const {
    // An elided label asks for the width of full_, not of the text it shows. Otherwise a label cut
    // once would ask for the cut width and not grow back when room returns.
    if (!elide_) return QLabel::sizeHint();
    const QMargins m = contentsMargins();
    // Fractional advances rounded up (and a pixel more), or a text that
    // fits would be cut for a fraction of a pixel.
    const QFontMetricsF fm(font());
    const int width = static_cast<int>(std::ceil(fm.horizontalAdvance(measured_part(full_)))) + 1;
    return QSize(width + m.left() + m.right() + 2 * margin(),
                 static_cast<int>(std::ceil(fm.height())) + m.top() + m.bottom() + 2 * margin());
}

QSize TextLabel::minimumSizeHint() const {
    if (!elide_) return QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    // Room for the ellipsis alone is enough, so a layout may squeeze an elided label almost to
    // nothing instead of widening the window.
    return QSize(fm.horizontalAdvance(QChar(0x2026)) + m.left() + m.right() + 2 * margin(),
                 fm.height() + m.top() + m.bottom() + 2 * margin());
}

void TextLabel::set_wrap(bool wrap) {
    if (wrap_ == wrap) return;
    wrap_ = wrap;
    if (elide_) return;
    setWordWrap(wrap);
    refresh_wrapped();
    updateGeometry();
}

void TextLabel::refresh_wrapped() {
    const QString shown = wrap_ ? breakable(full_) : full_;
    // Compared first, since setting a text makes QLabel measure itself again and notify its
    // layout.
    if (QLabel::text() != shown) QLabel::setText(shown);
    // A screen reader reads the text as given, without the breaks.
    const QString name = shown == full_ ? QString() : full_;
    // With an empty accessible name Qt reads out the label's own text, which is right as long as
    // no breaks were put in.
    if (accessibleName() != name) setAccessibleName(name);
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (elide_) refresh_elided();
}

void TextLabel::refresh_elided() {
    const QMargins m = contentsMargins();
    // Never negative, even while the label is narrower than its margins.
    const int room = std::max(0, width() - m.left() - m.right() - 2 * margin());
    const QString shown = fontMetrics().elidedText(measured_part(full_), Qt::ElideRight, room);
    if (QLabel::text() != shown) QLabel::setText(shown);
    // Whatever was cut can be read in the tooltip. A text over the measured limit always differs
    // from full_ here, so it always has one.
    setToolTip(shown == full_ ? QString() : full_);
}

PickListWidget::PickListWidget(QWidget* parent) : QComboBox(parent) {}

void PickListWidget::set_chevron_color(const QColor& color) {
    if (chevron_ == color) return;
    chevron_ = color;
    update();
}

void PickListWidget::paintEvent(QPaintEvent* event) {
    // The style draws the frame and the current text first; the chevron goes on top.
    QComboBox::paintEvent(event);
    const auto cp = glyph_code_point("chevron-down");
    if (!cp) return;
    QPainter p(this);
    QFont f(to_qstring(kIconFontFamily));
    // Three quarters of the line height but at least 10 pixels: a height of 20 gives 15.
    f.setPixelSize(std::max(10, fontMetrics().height() * 3 / 4));
    p.setFont(f);
    p.setPen(chevron_.isValid() ? chevron_ : palette().color(QPalette::ButtonText));
    // The drop-down area of the style sheet: 18 px at the right end.
    const QRect area(width() - 20, 0, 18, height());
    p.drawText(area, Qt::AlignCenter, to_qstring(utf8_of(*cp)));
}

void PickListWidget::showPopup() {
    // Qt has to open the list first: only then do the popup's size and frame exist to be measured
    // and corrected below.
    QComboBox::showPopup();
    QAbstractItemView* list = view();
    QWidget* popup = list ? list->window() : nullptr;
    // A list that shares the control's window has no popup of its own, and resizing it would
    // resize that window.
    if (!popup || popup == window() || count() == 0) return;
    // The room the control's window gives above and below the control.
    const QRect frame(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    const QRect control(mapToGlobal(QPoint(0, 0)), size());
    const int below = frame.bottom() - control.bottom();
    const int above = control.top() - frame.top();
    // Every row, and the popup's own frame around the list.
    int rows = 0;
    for (int i = 0; i < count(); ++i) rows += std::max(list->sizeHintForRow(i), 1);
    // What the popup needs besides its rows, measured as its height less that of the list's
    // visible part.
    const int chrome = std::max(0, popup->height() - list->viewport()->height());
    const int wanted = rows + chrome;
    // Opens upwards only if the rows do not fit below and there is more room above.
    const bool up = wanted > below && above > below;
    // If 400 pixels are wanted with 150 below and 300 above, the list opens upwards 300 high and
    // scrolls. It keeps the height of one row even where neither side has that much.
    const int height = std::min(wanted, std::max(up ? above : below, list->sizeHintForRow(0) + chrome));
    const int width = std::min(std::max(popup->width(), control.width()), frame.width());
    // Shifted left when it would pass the window's right edge. The +1 is there because
    // QRect::right() names the last pixel inside.
    int x = std::clamp(control.left(), frame.left(), std::max(frame.left(), frame.right() + 1 - width));
    const int y = up ? control.top() - height : control.bottom() + 1;
    popup->setGeometry(x, y, width, height);
    if (wanted <= height) list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// The focus mark of a scroll area, above everything the area shows.
class FocusRingLayer : public QWidget {
public:
    // A child of the area rather than of its viewport, so the ring stays in place while the
    // content scrolls. Mouse events pass through it to the content.
    explicit FocusRingLayer(ScrollAreaWidget* area) : QWidget(area), area_(area) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        area_->paint_focus_mark(p, QRectF(rect()), 4, kTransparent, false);
    }

private:
    ScrollAreaWidget* area_;
};

ScrollAreaWidget::ScrollAreaWidget(QWidget* parent) : QScrollArea(parent) {}

bool ScrollAreaWidget::event(QEvent* e) {
    const bool handled = QScrollArea::event(e);
    if (track_focus(e)) show_ring();
    return handled;
}

void ScrollAreaWidget::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    if (ring_) ring_->setGeometry(rect());
}

void ScrollAreaWidget::show_ring() {
    if (!shows_focus_mark()) {
        if (ring_) ring_->hide();
        return;
    }
    // Made on first need, so areas that never get keyboard focus carry no extra widget.
    if (!ring_) ring_ = new FocusRingLayer(this);
    ring_->setGeometry(rect());
    // Siblings created since the last time would otherwise cover the ring.
    ring_->raise();
    ring_->show();
    ring_->update();
}

// Asks for the content's size plus the frame and any bars that are always shown, within a limit in
// line heights. At a height of 16 pixels that is at most 576 by 384; larger content scrolls.
QSize ScrollAreaWidget::sizeHint() const {
    const int f = 2 * frameWidth();
    const int h = fontMetrics().height();
    QSize size(f, f);
    if (QWidget* content = widget()) {
        QSize hint = content->sizeHint().expandedTo(content->minimumSizeHint());
        // Wrapped texts are as tall as the width they are given makes them.
        if (content->hasHeightForWidth() && viewport()->width() > 0)
            hint.setHeight(std::max(hint.height(), content->heightForWidth(viewport()->width())));
        size += hint;
    } else {
        size += QSize(12 * h, 8 * h);
    }
    // A bar that is always there takes its room beside the content, so it is added; one shown as
    // needed is not counted.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) size.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size.boundedTo(QSize(36 * h, 24 * h));
}

// QScrollArea itself installs this filter on the widget it is given. When the content's layout
// changes, the area's own hint is stale and the parent layout has to ask again.
bool ScrollAreaWidget::eventFilter(QObject* watched, QEvent* e) {
    if (watched == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    const bool handled = QScrollArea::eventFilter(watched, e);
    // Called after the base class has dealt with the resize, so the callback finds the scroll
    // bars' new ranges.
    if (watched == widget() && e->type() == QEvent::Resize && content_resized_) content_resized_();
    return handled;
}

bool FocusMarking::set_focus_mark(const FocusMark& mark) {
    if (mark_ && *mark_ == mark) return false;
    mark_ = mark;
    return true;
}

bool FocusMarking::track_focus(QEvent* e) {
    const bool before = keyboard_focus_;
    // Any reason but the mouse counts as keyboard focus, including a shortcut, the window becoming
    // active or focus set by code.
    if (e->type() == QEvent::FocusIn) keyboard_focus_ = static_cast<QFocusEvent*>(e)->reason() != Qt::MouseFocusReason;
    else if (e->type() == QEvent::FocusOut) keyboard_focus_ = false;
    // True only on a change, so that callers repaint no more than they must.
    return before != keyboard_focus_;
}

void FocusMarking::paint_focus_mark(QPainter& p, const QRectF& area, float radius, Color fill, bool tinted) const {
    if (!shows_focus_mark()) return;
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal inset = mark_->width / 2.0;
    const QRectF r = area.adjusted(inset, inset, -inset, -inset);
    // The corners are rounded by at least 2 pixels even for a square control, and by at most half
    // the shorter side.
    const qreal rounded = std::min<qreal>(std::max<qreal>(radius, 2), std::min(r.width(), r.height()) / 2.0);
    p.setPen(QPen(to_qcolor(focus_ring_over(*mark_, fill)), mark_->width));
    p.setBrush(tinted && mark_->tint.a > 0 ? QBrush(to_qcolor(mark_->tint)) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(r, rounded, rounded);
}

void ButtonWidget::paintEvent(QPaintEvent*) {
    if (!styles_) return;
    const auto& s = (*styles_)[static_cast<std::size_t>(status())];
    QPainter p(this);
    paint_box(p, rect(), s.background, s.border);
    // Drawn after the box, so the ring lies over the button's own border.
    paint_focus_mark(p, QRectF(rect()), s.border.radius, s.background.value_or(kTransparent));
}

ToggleWidget::ToggleWidget(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::StrongFocus);
}

bool ToggleWidget::set_styles(const std::array<ToggleStyle, 6>& styles) {
    if (styles_ && *styles_ == styles) return false;
    styles_ = styles;
    update();
    return true;
}

QSize ToggleWidget::sizeHint() const {
    // The track is twice as wide as high and the text starts 10 pixels after it. With a line
    // height of 18 and a text 50 wide the hint is 96 by 22.
    const int h = std::max(16, fontMetrics().height());
    const int track = h * 2;
    const int text_w = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 10;
    return QSize(track + text_w, h + 4);
}

bool ToggleWidget::event(QEvent* e) {
    const bool handled = QAbstractButton::event(e);
    // track_focus is skipped for hover events, which loses nothing: none of them is a focus event.
    if (is_hover_event(e->type()) || track_focus(e)) update();
    return handled;
}

void ToggleWidget::paintEvent(QPaintEvent*) {
    if (!styles_) return;
    const std::size_t status = !isEnabled() ? 2 : underMouse() ? 1 : 0;
    // Two records per status, unchecked before checked: hovered and checked is 1 * 2 + 1, the
    // record at index 3.
    const auto& s = (*styles_)[status * 2 + (isChecked() ? 1 : 0)];
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int h = std::max(16, fontMetrics().height());
    // The half pixels put a one-pixel outline in the middle of whole pixels, where it is drawn
    // sharp.
    const QRectF track(0.5, (height() - h) / 2.0 + 0.5, h * 2 - 1, h - 1);
    const qreal radius = s.border_radius ? *s.border_radius : track.height() / 2.0;
    p.setPen(s.background_border_width > 0 ? QPen(to_qcolor(s.background_border_color), s.background_border_width)
                                           : QPen(Qt::NoPen));
    p.setBrush(to_qcolor(s.background));
    p.drawRoundedRect(track, radius, radius);
    // The ring goes round the track, just outside it.
    if (shows_focus_mark()) {
        // Cut to the widget's own area, since nothing outside it can be painted.
        const QRectF around = track.adjusted(-1.5, -1.5, 1.5, 1.5).intersected(QRectF(rect()));
        paint_focus_mark(p, around, static_cast<float>(radius));
    }
    // With a height of 16 the track is 15 high; a ratio of 0.2 gives an inset of 3 and a knob of
    // 9, at x 3.5 when off and 19.5 when on.
    const qreal inset = track.height() * s.padding_ratio;
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    p.setPen(s.foreground_border_width > 0 ? QPen(to_qcolor(s.foreground_border_color), s.foreground_border_width)
                                           : QPen(Qt::NoPen));
    p.setBrush(to_qcolor(s.foreground));
    p.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
    if (!text().isEmpty()) {
        p.setPen(s.text_color ? to_qcolor(*s.text_color) : palette().color(QPalette::WindowText));
        p.drawText(QRect(h * 2 + 10, 0, width() - h * 2 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

void CheckBoxWidget::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    if (!shows_focus_mark()) return;
    QPainter p(this);
    paint_focus_mark(p, QRectF(rect()), 4);
}

bool CheckBoxWidget::event(QEvent* e) {
    const bool handled = QCheckBox::event(e);
    if (track_focus(e)) update();
    return handled;
}

RuleWidget::RuleWidget(bool vertical, QWidget* parent) : QWidget(parent), vertical_(vertical) {
    set_thickness(1);
}

void RuleWidget::set_thickness(float thickness) {
    thickness_ = thickness;
    // At least one pixel, so a thin rule does not vanish: 0.4 gives 1 and 2.5 gives 3.
    const int px = std::max(1, static_cast<int>(std::lround(thickness)));
    if (vertical_) {
        setFixedWidth(px);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(px);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

bool RuleWidget::set_style(const RuleStyle& style) {
    if (style_ && *style_ == style) return false;
    style_ = style;
    update();
    return true;
}

QSize RuleWidget::sizeHint() const {
    const int px = std::max(1, static_cast<int>(std::lround(thickness_)));
    // One pixel along its length is enough, because the expanding size policy lets the layout
    // stretch it.
    return vertical_ ? QSize(px, 1) : QSize(1, px);
}

void RuleWidget::paintEvent(QPaintEvent*) {
    if (!style_) return;
    QPainter p(this);
    paint_box(p, rect(), style_->color, Border{kTransparent, 0, style_->radius});
}

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(125);  // eight steps: one turn a second
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 8;
        update();
    });
}

void SpinnerWidget::set_color(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

QSize SpinnerWidget::sizeHint() const { return QSize(32, 32); }
// The timer runs only while the spinner is visible, so a hidden one causes no wake-ups or
// repaints.
void SpinnerWidget::showEvent(QShowEvent*) { timer_.start(); }
void SpinnerWidget::hideEvent(QHideEvent*) { timer_.stop(); }

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor base = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
    const qreal side = std::min(width(), height());
    const qreal dot = 2.0;
    // Leaves room for the dots and one pixel more: a side of 32 puts their centres 13 pixels from
    // the middle.
    const qreal ring = side / 2.0 - dot - 1;
    const QPointF centre(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        // How many steps ago the bright spot was at dot i; the added 8 keeps the remainder from
        // being negative. At step 2, dot 2 has age 0 and full opacity, dot 1 has age 1 and 0.88,
        // and dot 3 has age 7 and 0.16.
        const int age = (step_ - i + 8) % 8;
        QColor c = base;
        c.setAlphaF(std::max(0.15, 1.0 - age * 0.12));
        p.setBrush(c);
        const qreal angle = i * M_PI / 4.0;
        p.drawEllipse(centre + QPointF(std::cos(angle) * ring, std::sin(angle) * ring), dot, dot);
    }
}

StackWidget::StackWidget(QWidget* parent) : QWidget(parent) {}

void StackWidget::set_layers(const std::vector<QWidget*>& layers) {
    // Layers that are no longer listed are only unwatched: this neither hides nor deletes them,
    // which is left to whoever holds them.
    for (QWidget* w : layers_) {
        if (w && std::find(layers.begin(), layers.end(), w) == layers.end()) w->removeEventFilter(this);
    }
    layers_.assign(layers.begin(), layers.end());
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        QWidget* w = layers_[i];
        if (w->parentWidget() != this) w->setParent(this);
        // Installing the same filter again does not double it, so layers that stay may pass
        // through here on every call.
        w->installEventFilter(this);
        w->setGeometry(rect());
        // Raising each in turn leaves the last layer on top.
        w->raise();
        w->show();
        // update_masks skips the bottom layer, so one that used to lie higher must lose its old
        // mask and its click-through here.
        if (i == 0) {
            w->clearMask();
            w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
    }
    updateGeometry();
    update_masks();
}

QSize StackWidget::sizeHint() const {
    QSize s(0, 0);
    for (QWidget* w : layers_)
        if (w) s = s.expandedTo(w->sizeHint());
    return s;
}

QSize StackWidget::minimumSizeHint() const {
    QSize s(0, 0);
    for (QWidget* w : layers_)
        if (w) s = s.expandedTo(w->minimumSizeHint());
    return s;
}

void StackWidget::resizeEvent(QResizeEvent*) {
    for (QWidget* w : layers_)
        if (w) w->setGeometry(rect());
    update_masks();
}

bool StackWidget::eventFilter(QObject* watched, QEvent* event) {
    // A layout request from a layer means its content may have moved or changed, so its mask has
    // to follow.
    if (event->type() == QEvent::LayoutRequest) update_masks();
    return QWidget::eventFilter(watched, event);
}

namespace {

// The parts of a layer that show something: every descendant that is not
// a transparent layout box.
void solid_region(QWidget* layer, QWidget* w, QRegion& region) {
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        // Visibility is asked relative to the layer, so the answer holds even before the window is
        // shown. Child windows such as popups lie outside the layer's area.
        if (!child || !child->isVisibleTo(layer) || child->isWindow()) continue;
        if (child->property("corvane_transparent").toBool()) {
            solid_region(layer, child, region);
        } else {
            // A child that paints something counts as a whole, with its children; its rectangle is
            // taken in the layer's coordinates, as the mask needs.
            region += QRect(child->mapTo(layer, QPoint(0, 0)), child->size());
        }
    }
}

}  // namespace

void StackWidget::update_masks() {
    // Several requests before the timer fires share one pass.
    if (mask_pending_) return;
    mask_pending_ = true;
    // After the layouts have placed the layers' content.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a request made during it gets a pass of its own.
        mask_pending_ = false;
        for (std::size_t i = 1; i < layers_.size(); ++i) {
            QWidget* layer = layers_[i];
            if (!layer) continue;
            QRegion region;
            solid_region(layer, layer, region);
            if (region.isEmpty()) {
                layer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
                // An empty region would remove the mask and show the whole layer. One pixel
                // outside the layer hides everything instead, and clicks go to the layers below.
                layer->setMask(QRegion(-1, -1, 1, 1));
            } else {
                layer->setAttribute(Qt::WA_TransparentForMouseEvents, false);
                layer->setMask(region);
            }
        }
    });
}

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
// value() gives null past the end, which is how Qt's loops over a layout's items learn where to
// stop.
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
int FlowLayout::count() const { return static_cast<int>(items_.size()); }
// The same arrangement as the real one, without moving anything, so the height promised and the
// height used agree.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
    // One line when there is room for it.
    int w = 0, h = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        w += s.width() + (w > 0 ? spacing_ : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const {
    QSize s(0, 0);
    // The width of the widest item is enough, since the others can wrap below it.
    for (QLayoutItem* item : items_) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), line_height = 0;
    std::vector<std::pair<QLayoutItem*, QRect>> line;
    // Items wait until their line is complete: centring them needs the height of the tallest one.
    auto flush = [&] {
        if (apply)
            for (auto& [item, r] : line) {
                const int dy = center_ ? (line_height - r.height()) / 2 : 0;
                item->setGeometry(r.translated(0, dy));
            }
        line.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // The first item of a line stays even if it is too wide, or an empty line would come
        // before it. With a width of 100, a spacing of 10 and items of 40, the third would start
        // at 100 and wraps.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            flush();
            x = area.x();
            y += line_height;  // no extra space between lines
            line_height = 0;
        }
        line.emplace_back(item, QRect(QPoint(x, y), s));
        x += s.width() + spacing_;
        line_height = std::max(line_height, s.height());
    }
    flush();
    // Measured from the top of rect, so the top margin is already in y and only the bottom one is
    // added.
    return y + line_height - rect.y() + m.bottom();
}

ResponsiveWidget::ResponsiveWidget(std::function<void(Size)> on_resize, QWidget* parent)
    : QWidget(parent), on_resize_(std::move(on_resize)) {
    // It paints nothing itself, so a stack's mask has to be made from what lies inside it.
    setProperty("corvane_transparent", true);
}

Size ResponsiveWidget::current_size() const {
    return Size{static_cast<float>(width()), static_cast<float>(height())};
}

void ResponsiveWidget::resizeEvent(QResizeEvent*) {
    if (on_resize_) on_resize_(current_size());
}

EditorWidget::EditorWidget(QWidget* parent) : QsciScintilla(parent) {
    setUtf8(true);
    for (int m = 0; m < 5; ++m) setMarginWidth(m, 0);
    setCaretLineVisible(false);
    setBraceMatching(NoBraceMatch);
    setAutoIndent(false);
    setTabWidth(4);
    setFrameShape(QFrame::NoFrame);
    // Scintilla's own starting width would let short texts scroll sideways into nothing. Starting
    // at 1 with tracking on, the width grows to the widest line shown.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    // Only inserted and deleted text is reported; styling and indicator changes would otherwise
    // send notifications as well.
    SendScintilla(SCI_SETMODEVENTMASK, SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT);
}

void EditorWidget::set_placeholder(const QString& text, const Color& color, const QFont& font) {
    if (!placeholder_) {
        auto* label = new QLabel(viewport());
        // A click on the placeholder goes through to the editor, which takes the focus.
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        placeholder_ = label;
    }
    auto* label = static_cast<QLabel*>(placeholder_);
    if (label->text() != text) label->setText(text);
    // A style sheet of its own: the editor's sheet (its border and
    // background) would otherwise decide the label's colour.
    const QString sheet = QStringLiteral("QLabel { color: %1; background: transparent; }").arg(css(color));
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
    // Scintilla sizes its fonts in points; the label gets the same size.
    if (label->font() != font) label->setFont(font);
    refresh_placeholder();
}

void EditorWidget::refresh_placeholder() {
    if (!placeholder_) return;
    auto* label = static_cast<QLabel*>(placeholder_);
    // The document's length decides, so the placeholder disappears with the first character, typed
    // or set.
    const bool show = SendScintilla(SCI_GETLENGTH) == 0 && !label->text().isEmpty();
    const int left = static_cast<int>(SendScintilla(SCI_GETMARGINLEFT));
    label->move(left, 1);
    label->adjustSize();
    label->setVisible(show);
}

// The view points into Scintilla's own buffer and holds only until the text changes next; copy it
// to keep it.
std::string_view EditorWidget::text_view() {
    const auto length = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    if (length == 0) return {};
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return std::string_view(data, length);
}

void EditorWidget::replace_text(const std::string& text) {
    const bool was_read_only = isReadOnly();
    // Scintilla ignores changes to a read-only document, the renderer's included, so the lock is
    // lifted and put back at the end.
    if (was_read_only) setReadOnly(false);
    // Text that arrives while wrapping is on is wrapped whole before the
    // call returns (60 ms for 16,000 lines); wrapping turned on after it
    // wraps the shown lines at the next paint and the rest when idle.
    const long wrap = SendScintilla(SCI_GETWRAPMODE);
    if (wrap != SC_WRAP_NONE) SendScintilla(SCI_SETWRAPMODE, static_cast<unsigned long>(SC_WRAP_NONE));
    SendScintilla(SCI_CLEARALL);
    // Passed with its length, so a text with zero bytes in it arrives whole.
    if (!text.empty()) SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(text.size()), text.data());
    if (wrap != SC_WRAP_NONE) SendScintilla(SCI_SETWRAPMODE, static_cast<unsigned long>(wrap));
    // Undo must not bring back the text that was replaced.
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    if (was_read_only) setReadOnly(true);
    marks_.reset();  // the text took its indicators along
    refresh_placeholder();
}

namespace {

// Indicators below INDIC_CONTAINER are meant for lexers, so the marks start there and do not clash
// with them.
constexpr int kMarkIndicator = QsciScintillaBase::INDIC_CONTAINER;
constexpr int kCurrentMarkIndicator = QsciScintillaBase::INDIC_CONTAINER + 1;

}  // namespace

bool EditorWidget::set_marks(const TextMarks* marks) {
    static const TextMarks kNone;
    // Null means no marks, which also clears those painted earlier.
    const TextMarks& next = marks ? *marks : kNone;
    if (marks_ && *marks_ == next) return false;
    const long length = SendScintilla(SCI_GETLENGTH);
    auto define = [this](int indicator, const Color& color) {
        const QColor c = to_qcolor(color);
        SendScintilla(SCI_INDICSETSTYLE, static_cast<unsigned long>(indicator), static_cast<long>(INDIC_FULLBOX));
        SendScintilla(SCI_INDICSETFORE, static_cast<unsigned long>(indicator), QColor(c.red(), c.green(), c.blue()));
        SendScintilla(SCI_INDICSETALPHA, static_cast<unsigned long>(indicator), static_cast<long>(c.alpha()));
        SendScintilla(SCI_INDICSETOUTLINEALPHA, static_cast<unsigned long>(indicator), static_cast<long>(c.alpha()));
        SendScintilla(SCI_INDICSETUNDER, static_cast<unsigned long>(indicator), 1L);
    };
    auto paint = [this, length](int indicator, std::span<const TextMark> ranges) {
        SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
        // The old ranges go first. Those painted after may reach past a text that has become
        // shorter, so they are cut to its length and empty ones skipped.
        SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, length);
        for (const auto& r : ranges) {
            const long start = std::min<long>(static_cast<long>(r.start), length);
            const long end = std::min<long>(static_cast<long>(r.end), length);
            if (end > start) SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), end - start);
        }
    };
    auto current_of = [](const TextMarks& m) -> std::optional<TextMark> {
        // An index past the last range means that no mark is current.
        if (!m.current || *m.current >= m.ranges.size()) return std::nullopt;
        return m.ranges[*m.current];
    };
    const std::optional<TextMark> current = current_of(next);
    const bool ranges_changed = !marks_ || marks_->ranges != next.ranges || marks_->color != next.color;
    if (ranges_changed) {
        define(kMarkIndicator, next.color);
        paint(kMarkIndicator, next.ranges);
    }
    // ranges_changed is true while marks_ is unset, so the tests after it read *marks_ only when
    // it has a value.
    if (ranges_changed || current_of(*marks_) != current || marks_->current_color != next.current_color) {
        define(kCurrentMarkIndicator, next.current_color);
        paint(kCurrentMarkIndicator, current ? std::span<const TextMark>(&*current, 1) : std::span<const TextMark>());
    }
    // A new reveal value scrolls to the same mark again, even if neither the ranges nor the
    // current one changed.
    const bool moved = !marks_ || current_of(*marks_) != current || marks_->reveal != next.reveal;
    marks_ = next;
    if (current && moved) {
        // Once the render's layout gave the editor its size.
        QTimer::singleShot(0, this, [this, range = *current] { reveal(range); });
    }
    viewport()->update();
    return true;
}

// The range's line about a third from the top when it is out of view, then
// the range itself within the width.
void EditorWidget::reveal(TextMark range) {
    // This runs from a timer, and the text may have become shorter since, so the range is cut
    // again.
    const long length = SendScintilla(SCI_GETLENGTH);
    const long start = std::min<long>(static_cast<long>(range.start), length);
    const long end = std::min<long>(static_cast<long>(range.end), length);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    // Scrolling counts lines as displayed: with wrapping on, one document line may take several.
    const long shown_line = SendScintilla(SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line));
    const long first = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long on_screen = std::max(1L, SendScintilla(SCI_LINESONSCREEN));
    if (shown_line < first || shown_line >= first + on_screen)
        SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(0L, shown_line - on_screen / 3)));
    // The start is passed as the primary position, so it is the end that stays out of view if both
    // do not fit.
    SendScintilla(SCI_SCROLLRANGE, static_cast<unsigned long>(end), start);
}

void EditorWidget::keyPressEvent(QKeyEvent* event) {
    // The hook comes before Scintilla; a key it takes is accepted, so it neither edits the text
    // nor travels on to the parent.
    if (key_hook && key_hook(key_press_of(*event))) {
        event->accept();
        return;
    }
    QsciScintilla::keyPressEvent(event);
}

void EditorWidget::resizeEvent(QResizeEvent* event) {
    QsciScintilla::resizeEvent(event);
    refresh_placeholder();
}

namespace {

QWidget* arrow_region_of(QWidget* w) {
    // The nearest marked ancestor wins, the widget itself included; the window is where the search
    // stops and is not asked.
    for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (p->property(kArrowKeysProperty).toBool()) return p;
    return nullptr;
}

bool tab_stop(const QWidget* w) { return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); }

// The region's controls in the window's focus order.
std::vector<QWidget*> region_stops(QWidget* region) {
    std::vector<QWidget*> out;
    QWidget* window = region->window();
    // The focus chain is a ring, so the walk ends when it is back at the window.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (region->isAncestorOf(w) && tab_stop(w)) out.push_back(w);
    return out;
}

QRect rect_in(QWidget* w, QWidget* region) { return QRect(w->mapTo(region, QPoint(0, 0)), w->size()); }

bool same_row(const QRect& a, const QRect& b) {
    // Two controls share a row when the centre of either lies within the height of the other, so a
    // small button beside a tall field still counts.
    return (b.center().y() >= a.top() && b.center().y() <= a.bottom()) ||
           (a.center().y() >= b.top() && a.center().y() <= b.bottom());
}

// The first control (in focus order) of the nearest row below or above.
QWidget* row_neighbour(const std::vector<QWidget*>& stops, QWidget* from, QWidget* region, bool down) {
    const QRect at = rect_in(from, region);
    QWidget* nearest = nullptr;
    int nearest_y = 0;
    for (QWidget* w : stops) {
        const int y = rect_in(w, region).center().y();
        // Only controls whose centre lies past the edge of the current one qualify, which leaves
        // out its neighbours in the same row.
        if (w == from || (down ? y <= at.bottom() : y >= at.top())) continue;
        if (!nearest || (down ? y < nearest_y : y > nearest_y)) {
            nearest = w;
            nearest_y = y;
        }
    }
    if (!nearest) return nullptr;
    const QRect row = rect_in(nearest, region);
    for (QWidget* w : stops)
        if (same_row(row, rect_in(w, region))) return w;
    return nearest;
}

// The next or previous control of the same row, in focus order.
QWidget* along_row(const std::vector<QWidget*>& stops, QWidget* from, QWidget* region, bool forward) {
    const auto at = std::find(stops.begin(), stops.end(), from);
    // A focused widget that is not a Tab stop has no place in the order, so the focus stays where
    // it is.
    if (at == stops.end()) return nullptr;
    const QRect here = rect_in(from, region);
    if (forward) {
        for (auto it = at + 1; it != stops.end(); ++it)
            if (same_row(here, rect_in(*it, region))) return *it;
    } else {
        for (auto it = at; it != stops.begin();)
            if (--it, same_row(here, rect_in(*it, region))) return *it;
    }
    return nullptr;
}

// The first control after the region (or before it) in focus order.
QWidget* beyond_region(QWidget* region, QWidget* from, bool forward) {
    // Follows the ring until it is back at the start; null means that no control outside the
    // region takes Tab.
    for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain())
        if (!region->isAncestorOf(w) && w->window() == from->window() && tab_stop(w)) return w;
    return nullptr;
}

void focus_and_show(QWidget* w, Qt::FocusReason reason) {
    w->setFocus(reason);
    // Only the innermost scroll area around the control is scrolled, with 8 pixels to spare above
    // and below.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(w)) {
            area->ensureWidgetVisible(w, 0, 8);
            break;
        }
}

class ArrowKeyNavigation : public QObject {
public:
    ArrowKeyNavigation() {
        QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            changed(old, now);
        });
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        // A click ends a pending Tab, so the focus it sets is not sent to the region's remembered
        // control.
        if (e->type() == QEvent::MouseButtonPress) tabbing_ = false;
        // The filter sees a key once for each object it passes. Only the focused widget counts, or
        // one press would move the focus several times; it also makes the cast below valid.
        if (e->type() != QEvent::KeyPress || o != QApplication::focusWidget()) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        auto* w = static_cast<QWidget*>(o);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Noted before the region is looked up, because a Tab that enters a region is pressed on a
        // control outside it.
        tabbing_ = tab;
        QWidget* region = arrow_region_of(w);
        if (!region) return false;
        // Keypad arrows and Shift are let through; with Ctrl, Alt or Meta the key stays with the
        // control.
        const auto mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (mods != Qt::NoModifier) return false;
        // Editors keep every key; text fields keep Left, Right and Tab; pick
        // lists and tab bars their arrows.
        const bool text_field = qobject_cast<QLineEdit*>(w) != nullptr;
        // The code editor is a scroll area of the abstract kind only, while a plain QScrollArea
        // with the focus does take part in the navigation.
        if (qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QScrollArea*>(w)) return false;
        const bool own_arrows = qobject_cast<QComboBox*>(w) || qobject_cast<QTabBar*>(w);
        // Collected anew for each key, since a render may have added, removed or disabled
        // controls.
        const auto stops = region_stops(region);
        QWidget* next = nullptr;
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (own_arrows) return false;
                next = row_neighbour(stops, w, region, key->key() == Qt::Key_Down);
                break;
            case Qt::Key_Left:
            case Qt::Key_Right:
                if (own_arrows || text_field) return false;
                next = along_row(stops, w, region, key->key() == Qt::Key_Right);
                break;
            case Qt::Key_Tab:
            case Qt::Key_Backtab: {
                if (text_field) return false;
                const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                if (stops.empty()) return false;
                // Tab leaves the region as a whole, starting from its last control, or from its
                // first when going back; the arrows are for moving within.
                next = beyond_region(region, forward ? stops.back() : stops.front(), forward);
                if (!next) return false;
                tabbing_ = false;
                next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
            default: return false;
        }
        // At the first or last row the focus stays; the key is used all the same.
        if (next) focus_and_show(next, key->key() == Qt::Key_Up || key->key() == Qt::Key_Left ? Qt::BacktabFocusReason
                                                                                               : Qt::TabFocusReason);
        return true;
    }

private:
    // Tab into a region lands on its control that had the focus last.
    void changed(QWidget* old, QWidget* now) {
        const bool by_tab = tabbing_;
        // Used up by one focus change, so later changes made by code are not taken for a Tab.
        tabbing_ = false;
        QWidget* region = now ? arrow_region_of(now) : nullptr;
        if (!region) return;
        // The pointers turn null when their widgets are deleted; such entries are dropped so the
        // list does not grow with every render.
        std::erase_if(last_, [](const auto& entry) { return !entry.first || !entry.second; });
        auto known = std::find_if(last_.begin(), last_.end(), [&](const auto& entry) { return entry.first == region; });
        if (by_tab && (!old || arrow_region_of(old) != region) && known != last_.end() && known->second != now &&
            tab_stop(known->second)) {
            // Calls this method again through the signal. By then tabbing_ is false, so that inner
            // call records the control and does not redirect again.
            focus_and_show(known->second, Qt::TabFocusReason);
            return;
        }
        if (known != last_.end()) known->second = now;
        else last_.emplace_back(region, now);
    }

    bool tabbing_ = false;
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> last_;
};

}  // namespace

void install_arrow_key_navigation() {
    // The static makes later calls do nothing. The application owns the object, so it goes when
    // the application does.
    static ArrowKeyNavigation* navigation = [] {
        auto* n = new ArrowKeyNavigation();
        n->setParent(qApp);
        qApp->installEventFilter(n);
        return n;
    }();
    (void)navigation;
}

KeyPress key_press_of(const QKeyEvent& event) {
    KeyPress k;
    const auto mods = event.modifiers();
    k.modifiers.ctrl = mods.testFlag(Qt::ControlModifier);
    k.modifiers.shift = mods.testFlag(Qt::ShiftModifier);
    k.modifiers.alt = mods.testFlag(Qt::AltModifier);
    k.modifiers.logo = mods.testFlag(Qt::MetaModifier);
    const int key = event.key();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: k.named = NamedKey::Enter; return k;
        case Qt::Key_Escape: k.named = NamedKey::Escape; return k;
        // Qt reports Shift+Tab as Backtab; both become Tab here, told apart by the shift flag.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: k.named = NamedKey::Tab; return k;
        case Qt::Key_Backspace: k.named = NamedKey::Backspace; return k;
        case Qt::Key_Delete: k.named = NamedKey::Delete; return k;
        case Qt::Key_Left: k.named = NamedKey::ArrowLeft; return k;
        case Qt::Key_Right: k.named = NamedKey::ArrowRight; return k;
        case Qt::Key_Up: k.named = NamedKey::ArrowUp; return k;
        case Qt::Key_Down: k.named = NamedKey::ArrowDown; return k;
        case Qt::Key_Home: k.named = NamedKey::Home; return k;
        case Qt::Key_End: k.named = NamedKey::End; return k;
        case Qt::Key_PageUp: k.named = NamedKey::PageUp; return k;
        case Qt::Key_PageDown: k.named = NamedKey::PageDown; return k;
        case Qt::Key_Insert: k.named = NamedKey::Insert; return k;
        // Named before the text is looked at, so a space arrives without text.
        case Qt::Key_Space: k.named = NamedKey::Space; return k;
        default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // Needs F1 to F12 to be consecutive in NamedKey as they are in Qt: F5 is F1 plus 4.
        k.named = static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (key - Qt::Key_F1));
        return k;
    }
    const QString text = event.text();
    // The typed text already reflects the keyboard layout and Shift, so it goes before the key
    // code.
    if (!text.isEmpty() && text.at(0).isPrint()) {
        k.text = to_utf8(text);
        return k;
    }
    // With Ctrl the platform gives a control character: take the key.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char c = static_cast<char>('a' + (key - Qt::Key_A));
        // Ctrl+A gives "a" and Ctrl+Shift+A gives "A".
        k.text = std::string(1, k.modifiers.shift ? static_cast<char>(c - 'a' + 'A') : c);
        return k;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        k.text = std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
        return k;
    }
    // What is left has neither a name nor printable text, for example a modifier pressed alone.
    k.named = NamedKey::Other;
    return k;
}

}  // namespace corvane_client::ui::qt

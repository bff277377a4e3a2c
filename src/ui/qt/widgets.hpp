// The widget classes the renderer builds besides Qt's own: boxes, buttons
// and switches painted from style records (no style sheets, so a change of
// look costs one repaint), rules, the spinner, layered stacks, wrapping rows,
// responsive regions and the code editor.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include "ui/theme/style.hpp"
#include "ui/toolkit/element.hpp"
#include "ui/qt/namespaces.hpp"

class QPainter;

namespace corvane_client::ui::qt {

// A container painted from a ContainerStyle: background, border, radius;
// its text colour reaches the texts inside through the palette.
class BoxWidget : public QWidget {
public:
    explicit BoxWidget(QWidget* parent = nullptr);
    // Returns false when the style is the one already shown.
    bool set_style(const ContainerStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ContainerStyle> style_;
};

// The layout of a container. A child that fills the width up to a maximum
// gets the room beyond that maximum on its left as the fill alignment says
// (centred: half of it), which the layout's own alignment cannot do without
// shrinking the child to its size hint.
class BoxLayout : public QVBoxLayout {
public:
    explicit BoxLayout(QWidget* parent = nullptr) : QVBoxLayout(parent) {}
    // Qt::AlignHCenter, Qt::AlignRight or none (left).
    void set_fill_alignment(Qt::Alignment align);
    void setGeometry(const QRect& rect) override;

private:
    Qt::Alignment fill_alignment_;
};

// The focus mark of a control painted by the renderer: drawn while the
// control has the keyboard focus that did not come from a click (a click
// on a button gives it the focus, and no mark, as in a browser).
class FocusMarking {
public:
    // Returns false when the mark is the one already set.
    bool set_focus_mark(const FocusMark& mark);
    bool shows_focus_mark() const { return keyboard_focus_ && mark_.has_value(); }

protected:
    // Follows the focus events; true when the mark's visibility changed.
    bool track_focus(QEvent* event);
    // `fill`: what the ring is drawn over (the control's own background);
    // `tinted`: the mark's tint fills the ring (not over a large area).
    void paint_focus_mark(QPainter& painter, const QRectF& area, float radius, Color fill = kTransparent,
                          bool tinted = true) const;

private:
    std::optional<FocusMark> mark_;
    bool keyboard_focus_ = false;
};

// A button with arbitrary content, painted from one ButtonStyle per status.
class ButtonWidget : public QAbstractButton, public FocusMarking {
public:
    explicit ButtonWidget(QWidget* parent = nullptr);
    bool set_styles(const std::array<ButtonStyle, 4>& styles);
    ButtonStatus status() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh_text_color();
    std::optional<std::array<ButtonStyle, 4>> styles_;
    std::optional<Color> shown_text_;
};

// A text. An elided one keeps to one line and shows as much of its text as
// the width it gets allows, ending in an ellipsis; it may shrink to that
// ellipsis, and its tooltip and accessible name hold the whole text.
//
// A wrapping one breaks its lines between words and, where a word (a
// token, a cookie, a URL) is wider than the line, inside the word: its
// accessible name keeps the text as given.
class TextLabel : public QLabel {
public:
    explicit TextLabel(QWidget* parent = nullptr);
    void set_content(const QString& text, bool elide);
    void set_wrap(bool wrap);
    bool elided() const { return elide_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh_elided();
    void refresh_wrapped();
    QString full_;
    bool elide_ = false;
    bool wrap_ = false;
};

// A scroll area whose size hint follows its content as it changes (Qt's
// own keeps the content's first size hint), so that an area that shrinks
// to its content, up to a maximum height, grows and shrinks with it.
//
// While it has the keyboard focus (a Tab stop, so that the keys scroll
// it), a layer over its content draws the focus mark round it.
class ScrollAreaWidget : public QScrollArea, public FocusMarking {
public:
    explicit ScrollAreaWidget(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Called when the content changes its size (a control in it grew).
    void on_content_resized(std::function<void()> call) { content_resized_ = std::move(call); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class FocusRingLayer;
    void show_ring();
    QWidget* ring_ = nullptr;
    std::function<void()> content_resized_;
};

// A pick list: a chevron at its right end says that it opens, and its list
// opens with every option showing when the window has room for them,
// below the control, or above it where there is more room there, always
// inside the control's window.
class PickListWidget : public QComboBox {
public:
    explicit PickListWidget(QWidget* parent = nullptr);
    void set_chevron_color(const QColor& color);
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor chevron_;
};

// A switch with a label, painted from ToggleStyle records.
class ToggleWidget : public QAbstractButton, public FocusMarking {
public:
    explicit ToggleWidget(QWidget* parent = nullptr);
    // Styles for (active, hovered, disabled) x (off, on).
    bool set_styles(const std::array<ToggleStyle, 6>& styles);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<std::array<ToggleStyle, 6>> styles_;
};

// A check box with the focus mark (its ring only: a tint would wash its
// label).
class CheckBoxWidget : public QCheckBox, public FocusMarking {
public:
    explicit CheckBoxWidget(QWidget* parent = nullptr) : QCheckBox(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

class RuleWidget : public QWidget {
public:
    RuleWidget(bool vertical, QWidget* parent = nullptr);
    bool set_style(const RuleStyle& style);
    void set_thickness(float thickness);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool vertical_;
    float thickness_ = 1;
    std::optional<RuleStyle> style_;
};

// Dots turning once a second while shown.
class SpinnerWidget : public QWidget {
public:
    explicit SpinnerWidget(QWidget* parent = nullptr);
    void set_color(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    QColor color_;
    int step_ = 0;
};

// Layers over each other, each the stack's full size. Layers above the
// first let the mouse through wherever they show nothing.
class StackWidget : public QWidget {
public:
    explicit StackWidget(QWidget* parent = nullptr);
    void set_layers(const std::vector<QWidget*>& layers);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void update_masks();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> layers_;  // a layer may be deleted before the next set_layers
    bool mask_pending_ = false;
};

// A row that wraps its items onto further lines.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;
    void set_spacing(int spacing) { spacing_ = spacing; invalidate(); }
    void set_center_vertically(bool center) { center_ = center; invalidate(); }
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    int spacing_ = 0;
    bool center_ = false;
};

// A region that rebuilds its content when its size changes.
class ResponsiveWidget : public QWidget {
public:
    explicit ResponsiveWidget(std::function<void(Size)> on_resize, QWidget* parent = nullptr);
    Size current_size() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(Size)> on_resize_;
};

// The text editor: Scintilla in UTF-8 mode, so its positions are the byte
// offsets of EditorContent.
class EditorWidget : public QsciScintilla {
public:
    explicit EditorWidget(QWidget* parent = nullptr);
    // A message for the key replaces the editor's own handling of it.
    std::function<bool(const KeyPress&)> key_hook;
    // The placeholder in its colour and the editor's text font (the font
    // of the text styles, which is not the widget's own font).
    void set_placeholder(const QString& text, const Color& color, const QFont& font);
    void refresh_placeholder();
    std::string_view text_view();
    void replace_text(const std::string& text);
    // Marks the ranges (none: no marks) with indicators under the text; a
    // new current range, or a new reveal count, is scrolled into view once
    // the layout is done. False when they are the ones shown.
    bool set_marks(const TextMarks* marks);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reveal(TextMark range);
    QWidget* placeholder_ = nullptr;
    std::optional<TextMarks> marks_;  // as shown; reset with the text
};

// A region whose controls the arrow keys reach (the element's
// `arrow_keys`) carries this property. Up and Down move the focus to the
// first control of the row below or above, Left and Right along a row
// (not inside a text field, whose cursor they move), Tab and Shift+Tab
// leave the region for the next control after or before it, and Tab back
// into it lands on the control that had the focus there last. One filter
// of the application does it, installed with the first region.
inline constexpr char kArrowKeysProperty[] = "corvane_arrow_keys";
void install_arrow_key_navigation();

// The key of a Qt key event as the toolkit describes it.
KeyPress key_press_of(const QKeyEvent& event);

}  // namespace corvane_client::ui::qt

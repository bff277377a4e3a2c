#include "ui/qt/renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <Qsci/qscilexercustom.h>
#include <Qsci/qsciscintillabase.h>

#include "ui/theme/icons.hpp"
#include "ui/qt/convert.hpp"
#include "ui/qt/widgets.hpp"
#include "ui/theme/styles.hpp"
#include "ui/views/http_request_view/json_highlighter.hpp"

namespace corvane_client::ui::qt {

namespace {

struct FontKey {
    float size = 0;
    FontKind font = FontKind::Default;
    Weight weight = Weight::Normal;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};

struct SizingKey {
    Length width, height;
    float max_width = 0;
    float max_height = 0;
    bool elide = false;
    friend bool operator==(const SizingKey&, const SizingKey&) = default;
};

bool fills(Length l) { return l.mode == Length::Mode::Fill || l.mode == Length::Mode::Portion; }
int stretch_of(Length l) { return fills(l) ? std::max(1, static_cast<int>(l.value)) : 0; }

Qt::Alignment horizontal(Align a) {
    switch (a) {
        case Align::Center: return Qt::AlignHCenter;
        case Align::End: return Qt::AlignRight;
        case Align::Start: break;
    }
    return Qt::AlignLeft;
}

Qt::Alignment vertical_align_of(Align a) {
    switch (a) {
        case Align::Center: return Qt::AlignVCenter;
        case Align::End: return Qt::AlignBottom;
        case Align::Start: break;
    }
    return Qt::AlignTop;
}

QMargins margins_of(const Padding& p) {
    return QMargins(static_cast<int>(std::lround(p.left)), static_cast<int>(std::lround(p.top)),
                    static_cast<int>(std::lround(p.right)), static_cast<int>(std::lround(p.bottom)));
}

QString padding_css(const Padding& p) {
    return QStringLiteral("%1px %2px %3px %4px")
        .arg(std::lround(p.top))
        .arg(std::lround(p.right))
        .arg(std::lround(p.bottom))
        .arg(std::lround(p.left));
}

bool is_decorator(Kind k) {
    return k == Kind::Map || k == Kind::Tooltip || k == Kind::ContextMenu || k == Kind::Sensor;
}

// The node whose widget a node shows: decorators show their child's.
const Node& shown(const Node& node) {
    const Node* n = &node;
    while (is_decorator(n->kind) && !n->children.empty()) n = n->children.front().get();
    return *n;
}

bool groups(Kind k) {
    return k == Kind::Column || k == Kind::Row || k == Kind::WrapRow || k == Kind::Container || k == Kind::Button ||
           k == Kind::Stack;
}

// A box that shrinks to its content fills when some of its content fills.
Length effective_length(const Node& node, bool horizontal_axis) {
    const Length own = horizontal_axis ? node.width : node.height;
    if (own.mode != Length::Mode::Shrink || !groups(node.kind)) return own;
    for (const auto& child : node.children)
        if (fills(effective_length(shown(*child), horizontal_axis))) return Fill;
    return own;
}

// Whether `next` colours every line as `shown` does. Views make a JSON
// highlighter anew on each pass over the same shared tokens; keeping the
// editor's lexer then spares restyling the whole document (tens of
// milliseconds for a response of a megabyte) on every frame.
bool same_highlighting(const HighlighterRef& shown, const HighlighterRef& next) {
    if (shown == next) return true;
    if (!shown || !next) return false;
    const auto* a = dynamic_cast<const JsonHighlighter*>(shown.get());
    const auto* b = dynamic_cast<const JsonHighlighter*>(next.get());
    return a && b && a->tokens() == b->tokens() && a->theme() == b->theme();
}

// Records the lexer styles of highlight spans: one Scintilla style per
// colour and font variant.
class SpanLexer : public QsciLexerCustom {
public:
    SpanLexer(QObject* parent, HighlighterRef highlighter) : QsciLexerCustom(parent), highlighter_(std::move(highlighter)) {}
    // A highlighter of the same colours for the edited text (the styles
    // already made stay valid).
    void set_highlighter(HighlighterRef highlighter) { highlighter_ = std::move(highlighter); }
    const char* language() const override { return "spans"; }
    QString description(int style) const override { return style == 0 ? QStringLiteral("Default") : QString::number(style); }

    void set_base(const QColor& paper, const QColor& text, const QFont& font) {
        paper_ = paper;
        text_ = text;
        font_ = font;
        setDefaultPaper(paper);
        setDefaultColor(text);
        setDefaultFont(font);
        setPaper(paper, -1);
        setColor(text, 0);
        setFont(font, -1);
        for (const auto& [key, style] : styles_) {
            setFont(font_for(key), style);
        }
    }

    // The styles of the asked lines go to Scintilla in one SCI_SETSTYLINGEX
    // call: every separate setStyling call makes Scintilla invalidate its
    // whole line-layout cache, and a megabyte of JSON has about 200,000
    // spans.
    void styleText(int start, int end) override {
        auto* sci = editor();
        if (!sci || !highlighter_) return;
        const long first_line = sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start);
        const long last_line = sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end);
        const auto* data = reinterpret_cast<const char*>(sci->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        const long from = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, first_line);
        std::vector<HighlightSpan> spans;
        styles_buffer_.clear();
        for (long line = first_line; line <= last_line; ++line) {
            const long ls = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
            const long le = sci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
            const long next = sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1);
            const long line_end = next > le ? next : le;
            spans.clear();
            highlighter_->highlight_line(static_cast<std::size_t>(line), std::string_view(data + ls, le - ls), spans);
            const std::size_t base = styles_buffer_.size();
            styles_buffer_.resize(base + static_cast<std::size_t>(line_end - ls), 0);
            long pos = ls;
            for (const auto& span : spans) {
                const long s = std::clamp<long>(ls + span.start, pos, le);
                const long e = std::clamp<long>(ls + span.end, s, le);
                if (e > s) {
                    const char style = static_cast<char>(style_for(span));
                    std::fill(styles_buffer_.begin() + static_cast<std::ptrdiff_t>(base + (s - ls)),
                              styles_buffer_.begin() + static_cast<std::ptrdiff_t>(base + (e - ls)), style);
                }
                pos = e;
            }
        }
        if (styles_buffer_.empty()) return;
        startStyling(static_cast<int>(from));
        sci->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(styles_buffer_.size()),
                           styles_buffer_.data());
    }

private:
    struct Key {
        QRgb color;
        bool bold, italic;
        bool operator==(const Key&) const = default;
    };
    QFont font_for(const Key& k) const {
        QFont f = font_;
        f.setBold(k.bold);
        f.setItalic(k.italic);
        return f;
    }
    int style_for(const HighlightSpan& span) {
        const Key key{to_qcolor(span.color).rgba(), span.bold, span.italic};
        for (const auto& [k, style] : styles_)
            if (k == key) return style;
        if (styles_.size() >= 120) return 0;
        const int style = static_cast<int>(styles_.size()) + 1;
        styles_.emplace_back(key, style);
        setColor(QColor::fromRgba(key.color), style);
        setFont(font_for(key), style);
        setPaper(paper_, style);
        return style;
    }

    HighlighterRef highlighter_;
    QColor paper_, text_;
    QFont font_;
    std::vector<std::pair<Key, int>> styles_;
    std::string styles_buffer_;  // one style byte per document byte of a styleText call
};

}  // namespace

namespace {

struct Rec {
    Kind kind;
    std::string key;
    NodePtr node;
    Rec* parent = nullptr;
    QWidget* widget = nullptr;
    bool owns_widget = true;
    std::vector<std::unique_ptr<Rec>> children;
    std::unique_ptr<QObject> guard;  // context of this record's signal connections

    std::string text, placeholder, name, tooltip, id;
    bool text_known = false, placeholder_known = false, name_known = false, tooltip_known = false;
    std::optional<FontKey> font;
    std::optional<SizingKey> sizing;
    std::optional<QMargins> margins;
    std::optional<int> spacing;
    std::optional<std::array<ButtonStyle, 4>> button_styles;
    std::optional<TextStyle> text_style;
    QString sheet;
    bool sheet_known = false;
    std::vector<std::string> options;
    bool options_known = false;
    std::optional<std::size_t> selected;
    bool selected_known = false;
    std::optional<bool> checked, enabled, secure, read_only, wrap;
    std::uint64_t shown_revision = 0;
    std::size_t anchor = 0, caret = 0;
    int first_line = 0;
    bool syncing = false;  // the renderer itself is changing the widget's value
    std::optional<int> reported;  // a choice already sent during this event
    HighlighterRef highlighter;  // the one the editor's lexer uses
    std::optional<EditorStyle> editor_style;
    std::uint64_t image_id = 0;
    bool fired = false;
    std::optional<Size> laid_out_size;
    bool relayout_pending = false;
    std::vector<TabLabel> tabs;
    bool tabs_known = false;
    QWidget* menu_target = nullptr;
    QMetaObject::Connection menu_connection;
    float range_value = -1;
    std::optional<QRgb> placeholder_color;
    QWidget* also_watched = nullptr;  // a part of the widget watched too (a scroll area's viewport)
    std::string kept_in_view;         // scrollable: the id it keeps in view
    bool reveal_pending = false;

    QObject* context() {
        if (!guard) guard = std::make_unique<QObject>();
        return guard.get();
    }
};

class Filter;

// Marks the renderer's own changes of a widget's value (a text, a check
// state, a choice): only the other changes are the user's.
class Syncing {
public:
    explicit Syncing(Rec& rec) : rec_(rec), was_(rec.syncing) { rec.syncing = true; }
    ~Syncing() { rec_.syncing = was_; }
    Syncing(const Syncing&) = delete;
    Syncing& operator=(const Syncing&) = delete;

private:
    Rec& rec_;
    bool was_;
};

}  // namespace

struct Renderer::Impl {
    Renderer* self;
    QWidget* host;
    QVBoxLayout* host_layout;
    float default_text_size;
    Theme theme = Theme::dark();
    std::unique_ptr<Rec> root;
    std::function<void(AnyMsg)> sink;
    std::vector<AnyMsg> pending;
    int rendering = 0;
    RenderStats stats;
    std::unique_ptr<QObject> filter;
    std::unordered_map<QObject*, std::vector<Rec*>> watched;
    // The open context menu: a layer over the window (so that it is one of
    // the window's children on the accessibility tree), its renderer, and
    // the control that had the keyboard before it opened.
    QPointer<QWidget> popup;
    std::unique_ptr<Renderer> popup_renderer;
    QPointer<QWidget> focus_before_menu;
    std::unique_ptr<QObject> menu_watch;
    QMetaObject::Connection menu_focus_connection;
    // Closed menus, deleted once the handlers running in them returned.
    std::vector<std::pair<std::unique_ptr<Renderer>, QPointer<QWidget>>> closed_menus;
    // The order of the controls changed: the window's focus chain follows
    // it after the render.
    bool focus_order_dirty = false;

    Impl(Renderer* r, QWidget* h, float text_size);
    ~Impl();

    // Building and patching.
    std::unique_ptr<Rec> build(const NodePtr& node, Rec* parent, std::string_view tooltip);
    void patch(Rec& rec, const NodePtr& node, std::string_view tooltip);
    std::unique_ptr<Rec> reconcile(std::unique_ptr<Rec> old, const NodePtr& node, Rec* parent, std::string_view tooltip);
    void destroy(std::unique_ptr<Rec> rec);
    void forget(Rec& rec);
    QWidget* create_widget(Rec& rec);
    void patch_children(Rec& rec, const Node& node);
    void place_in_box(QBoxLayout* layout, Rec& rec, bool vertical);
    void place_single(QLayout* layout, Rec& child, Qt::Alignment align);

    // Properties.
    void apply_common(Rec& rec, const Node& node, std::string_view tooltip);
    void apply_sizing(Rec& rec, const Node& node);
    void apply_font(Rec& rec, QWidget* w, const Node& node, float default_size);
    QFont font_of(const Node& node, float default_size) const;
    void set_label_text(Rec& rec, QLabel* label, const std::string& text);
    void apply_text_color(Rec& rec, QWidget* w, const Node& node);
    void apply_sheet(Rec& rec, QWidget* w, const QString& sheet);

    void patch_leaf(Rec& rec, const Node& node);
    void patch_editor(Rec& rec, const Node& node);
    void patch_decorator(Rec& rec, const Node& node);

    // Events.
    void emit_from(Rec* rec, AnyMsg message);
    void deliver(AnyMsg message);
    void watch(QObject* object, Rec* rec);
    void unwatch(QObject* object, Rec* rec);
    bool filter_event(QObject* object, QEvent* event);
    void fire_sensor(Rec& rec);
    void show_menu(Rec& rec, const QPoint& global);
    void relayout(Rec& rec);
    void connect_editor(Rec& rec, EditorWidget* editor);
    void report_scroll(Rec& rec);
    void report_choice(Rec& rec, int index);
    void reveal_later(Rec& rec);
    void restore_value(Rec& rec);
    void close_menu(bool restore_focus);
    bool menu_key(QKeyEvent* key);
    void order_focus_chain();
};

namespace {

// The entries of an open menu that take the focus, in its focus order (the
// window's focus chain is a ring of the window and what it holds).
std::vector<QWidget*> menu_entries(QWidget* menu) {
    std::vector<QWidget*> entries;
    for (QWidget* w = menu->nextInFocusChain(); w && w != menu; w = w->nextInFocusChain())
        if (menu->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            entries.push_back(w);
    return entries;
}

// The controls of the renderer's tree that take the keyboard by Tab, in
// the order of the tree (the order they are laid out and read in).
void collect_focus_stops(const Rec& rec, std::vector<QWidget*>& out) {
    if (rec.owns_widget && rec.widget && (rec.widget->focusPolicy() & Qt::TabFocus)) out.push_back(rec.widget);
    for (const auto& child : rec.children) collect_focus_stops(*child, out);
}

// Watches the application while a menu is open: gives the menu its keys,
// and closes it on a click elsewhere or when its window goes inactive.
class MenuWatch : public QObject {
public:
    explicit MenuWatch(Renderer::Impl* impl) : impl_(impl) {}
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    Renderer::Impl* impl_;
};

// A context menu: a layer of the window, "popup menu" to assistive
// technology.
class MenuWidget : public QWidget {
public:
    explicit MenuWidget(QWidget* parent) : QWidget(parent) {}
};

bool inside_menu(const QWidget* w) {
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (dynamic_cast<const MenuWidget*>(p)) return true;
    return false;
}

// An entry of a context menu: a menu item to assistive technology (a
// screen reader announces it as one), pressed as the button it is.
class MenuEntryAccessible : public QAccessibleWidget {
public:
    explicit MenuEntryAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::MenuItem) {}
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action != pressAction()) return QAccessibleWidget::doAction(action);
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled()) button->click();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        return s;
    }
};

QAccessibleInterface* menu_accessible(const QString&, QObject* object) {
    if (auto* menu = dynamic_cast<MenuWidget*>(object)) return new QAccessibleWidget(menu, QAccessible::PopupMenu);
    if (auto* entry = dynamic_cast<ButtonWidget*>(object); entry && inside_menu(entry)) return new MenuEntryAccessible(entry);
    return nullptr;
}

// The entries of a menu built before it was placed in the menu were read
// as buttons: they are read again, as menu items.
void announce_menu_entries(QWidget* menu) {
    for (auto* entry : menu->findChildren<ButtonWidget*>()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(entry);
        if (!face || face->role() == QAccessible::MenuItem) continue;
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        QAccessible::queryAccessibleInterface(entry);
    }
}

class Filter : public QObject {
public:
    explicit Filter(Renderer::Impl* impl) : impl_(impl) {}
    bool eventFilter(QObject* o, QEvent* e) override { return impl_->filter_event(o, e) || QObject::eventFilter(o, e); }

private:
    Renderer::Impl* impl_;
};

}  // namespace

Renderer::Impl::Impl(Renderer* r, QWidget* h, float text_size)
    : self(r), host(h), host_layout(new QVBoxLayout(h)), default_text_size(text_size), filter(std::make_unique<Filter>(this)) {
    host_layout->setContentsMargins(0, 0, 0, 0);
    host_layout->setSpacing(0);
}

Renderer::Impl::~Impl() {
    if (menu_focus_connection) QObject::disconnect(menu_focus_connection);
    menu_watch.reset();
    popup_renderer.reset();
    if (popup) delete popup.data();
    for (auto& [renderer, widget] : closed_menus) {
        renderer.reset();
        if (widget) delete widget.data();
    }
    if (root) destroy(std::move(root));
}

// ---- messages ----------------------------------------------------------------

void Renderer::Impl::emit_from(Rec* rec, AnyMsg message) {
    for (Rec* r = rec; r; r = r->parent)
        if (r->kind == Kind::Map) message = r->node->mapper(std::move(message));
    deliver(std::move(message));
}

void Renderer::Impl::deliver(AnyMsg message) {
    if (rendering > 0) {
        pending.push_back(std::move(message));
        return;
    }
    if (sink) sink(std::move(message));
}

// ---- event filter ---------------------------------------------------------------

void Renderer::Impl::watch(QObject* object, Rec* rec) {
    auto& recs = watched[object];
    if (std::find(recs.begin(), recs.end(), rec) != recs.end()) return;
    if (recs.empty()) object->installEventFilter(filter.get());
    recs.push_back(rec);
}

void Renderer::Impl::unwatch(QObject* object, Rec* rec) {
    auto it = watched.find(object);
    if (it == watched.end()) return;
    std::erase(it->second, rec);
    if (it->second.empty()) {
        object->removeEventFilter(filter.get());
        watched.erase(it);
    }
}

bool Renderer::Impl::filter_event(QObject* object, QEvent* event) {
    auto it = watched.find(object);
    if (it == watched.end()) return false;
    const auto recs = it->second;
    for (Rec* rec : recs) {
        switch (rec->kind) {
            case Kind::Sensor:
                if (event->type() == QEvent::Show || event->type() == QEvent::Paint) {
                    if (!rec->fired) QTimer::singleShot(0, rec->context(), [this, rec] { fire_sensor(*rec); });
                }
                break;
            case Kind::TextInput:
                if (event->type() == QEvent::KeyPress) {
                    auto* key = static_cast<QKeyEvent*>(event);
                    if (rec->node->key_binding) {
                        if (auto message = rec->node->key_binding(key_press_of(*key))) {
                            emit_from(rec, std::move(*message));
                            return true;
                        }
                    }
                    if (rec->node->on_paste && key->matches(QKeySequence::Paste)) {
                        emit_from(rec, rec->node->on_paste(to_utf8(QGuiApplication::clipboard()->text())));
                        return true;
                    }
                }
                break;
            case Kind::Scrollable:
                // A narrower window can push the kept descendant out of view.
                if (event->type() == QEvent::Resize && !rec->kept_in_view.empty()) reveal_later(*rec);
                break;
            default: break;
        }
    }
    return false;
}

// A pick list's or tab bar's choice. A click reports it twice (as the pick
// and as the change of the current entry, in either order): it is sent once.
void Renderer::Impl::report_choice(Rec& rec, int index) {
    if (index < 0 || rec.reported == index) return;
    if (!rec.node->on_select) return restore_value(rec);
    rec.reported = index;
    QTimer::singleShot(0, rec.context(), [r = &rec] { r->reported.reset(); });
    std::size_t value = static_cast<std::size_t>(index);
    if (rec.kind == Kind::TabBar) {
        if (value >= rec.tabs.size()) return;
        value = rec.tabs[value].id;
    }
    rec.selected = value;
    emit_from(&rec, rec.node->on_select(value));
}

// A control that takes no input shows the value it was given again, once
// the change that was made to it has run its course.
void Renderer::Impl::restore_value(Rec& rec) {
    QTimer::singleShot(0, rec.context(), [r = &rec] {
        const Syncing own(*r);
        if (auto* edit = qobject_cast<QLineEdit*>(r->widget)) edit->setText(to_qstring(r->text));
        else if (auto* button = qobject_cast<QAbstractButton*>(r->widget)) button->setChecked(r->checked.value_or(false));
        else if (auto* combo = qobject_cast<QComboBox*>(r->widget))
            combo->setCurrentIndex(r->selected ? static_cast<int>(*r->selected) : -1);
    });
}

void Renderer::Impl::fire_sensor(Rec& rec) {
    if (rec.fired || !rec.node->on_press) return;
    if (!rec.widget || !rec.widget->isVisible()) return;
    rec.fired = true;
    emit_from(&rec, *rec.node->on_press);
}

// ---- records ----------------------------------------------------------------------

std::unique_ptr<Rec> Renderer::Impl::reconcile(std::unique_ptr<Rec> old, const NodePtr& node, Rec* parent,
                                               std::string_view tooltip) {
    if (old && old->kind == node->kind && old->key == node->key) {
        old->parent = parent;
        patch(*old, node, tooltip);
        return old;
    }
    if (old) destroy(std::move(old));
    return build(node, parent, tooltip);
}

std::unique_ptr<Rec> Renderer::Impl::build(const NodePtr& node, Rec* parent, std::string_view tooltip) {
    auto rec = std::make_unique<Rec>();
    rec->kind = node->kind;
    rec->key = node->key;
    rec->parent = parent;
    rec->node = node;
    if (is_decorator(node->kind)) {
        rec->owns_widget = false;
    } else {
        rec->widget = create_widget(*rec);
        ++stats.widgets_created;
    }
    patch(*rec, node, tooltip);
    if (node->autofocus) {
        // Once the new widget is placed and shown.
        QTimer::singleShot(0, rec->context(), [w = rec->widget] {
            if (w->isVisible()) w->setFocus(Qt::OtherFocusReason);
        });
    }
    return rec;
}

void Renderer::Impl::forget(Rec& rec) {
    for (auto& child : rec.children) forget(*child);
    if (rec.widget) unwatch(rec.widget, &rec);
    if (rec.also_watched) unwatch(rec.also_watched, &rec);
    if (rec.menu_target) unwatch(rec.menu_target, &rec);
    if (rec.menu_connection) QObject::disconnect(rec.menu_connection);
    rec.guard.reset();  // drops this record's signal connections
}

void Renderer::Impl::destroy(std::unique_ptr<Rec> rec) {
    forget(*rec);
    // An owned widget takes its children's widgets with it.
    Rec* owner = rec.get();
    while (owner && !owner->owns_widget) owner = owner->children.empty() ? nullptr : owner->children.front().get();
    if (owner && owner->widget) {
        // Deleted at once: a widget kept (hidden, or until a later event)
        // stays on the accessibility tree, where a screen reader finds a
        // control that no longer answers. Renders run from the event loop,
        // never inside a handler of the widgets they remove.
        QWidget* w = owner->widget;
        QWidget* parent = w->parentWidget();
        if (auto* area = parent ? qobject_cast<QScrollArea*>(parent->parentWidget()) : nullptr; area && area->widget() == w)
            area->takeWidget();
        else if (parent && parent->layout())
            parent->layout()->removeWidget(w);
        delete w;
        ++stats.widgets_removed;
    }
}

QWidget* Renderer::Impl::create_widget(Rec& rec) {
    QWidget* w = nullptr;
    switch (rec.kind) {
        case Kind::Column:
        case Kind::Row: {
            w = new QWidget();
            w->setProperty("corvane_transparent", true);
            auto* l = rec.kind == Kind::Column ? static_cast<QBoxLayout*>(new QVBoxLayout(w)) : new QHBoxLayout(w);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(0);
            break;
        }
        case Kind::WrapRow: {
            w = new QWidget();
            w->setProperty("corvane_transparent", true);
            new FlowLayout(w);
            break;
        }
        case Kind::Container: {
            auto* box = new BoxWidget();
            box->setProperty("corvane_transparent", true);
            auto* l = new BoxLayout(box);
            l->setContentsMargins(0, 0, 0, 0);
            w = box;
            break;
        }
        case Kind::Text: w = new TextLabel(); break;
        case Kind::Icon:
        case Kind::Image: {
            auto* label = new QLabel();
            label->setTextFormat(Qt::PlainText);
            w = label;
            break;
        }
        case Kind::Button: {
            auto* button = new ButtonWidget();
            auto* l = new QHBoxLayout(button);
            l->setContentsMargins(0, 0, 0, 0);
            QObject::connect(button, &QAbstractButton::clicked, rec.context(), [this, r = &rec] {
                if (r->node->on_press) emit_from(r, *r->node->on_press);
            });
            w = button;
            break;
        }
        case Kind::TextInput: {
            auto* edit = new QLineEdit();
            // Every change of the text that the renderer did not make is
            // the user's: typing, and also assistive technology, input
            // methods, drag and drop, middle-click paste and undo, which
            // textEdited does not report.
            QObject::connect(edit, &QLineEdit::textChanged, rec.context(), [this, r = &rec](const QString& text) {
                if (r->syncing) return;
                std::string value = to_utf8(text);
                if (r->text_known && r->text == value) return;
                if (!r->node->on_input) return restore_value(*r);
                r->text = std::move(value);  // the widget shows it already
                r->text_known = true;
                emit_from(r, r->node->on_input(r->text));
            });
            QObject::connect(edit, &QLineEdit::returnPressed, rec.context(), [this, r = &rec] {
                if (r->node->on_submit) emit_from(r, *r->node->on_submit);
            });
            watch(edit, &rec);
            w = edit;
            break;
        }
        case Kind::TextEditor: {
            auto* editor = new EditorWidget();
            connect_editor(rec, editor);
            w = editor;
            break;
        }
        case Kind::PickList: {
            auto* combo = new PickListWidget();
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            // A pick (also of the entry already shown), and every other
            // change of the current entry that the renderer did not make.
            QObject::connect(combo, &QComboBox::activated, rec.context(), [this, r = &rec](int index) {
                report_choice(*r, index);
            });
            QObject::connect(combo, &QComboBox::currentIndexChanged, rec.context(), [this, r = &rec](int index) {
                if (!r->syncing) report_choice(*r, index);
            });
            w = combo;
            break;
        }
        case Kind::Checkbox:
        case Kind::Toggler: {
            // Every change of the check state that the renderer did not make
            // (a click, the keyboard, or the toggle action of assistive
            // technology, which does not click).
            auto* button = rec.kind == Kind::Checkbox ? static_cast<QAbstractButton*>(new CheckBoxWidget()) : new ToggleWidget();
            QObject::connect(button, &QAbstractButton::toggled, rec.context(), [this, r = &rec](bool on) {
                if (r->syncing) return;
                if (!r->node->on_toggle) return restore_value(*r);
                r->checked = on;
                emit_from(r, r->node->on_toggle(on));
            });
            w = button;
            break;
        }
        case Kind::Scrollable: {
            auto* area = new ScrollAreaWidget();
            area->setWidgetResizable(true);
            area->setFrameShape(QFrame::NoFrame);
            area->viewport()->setAutoFillBackground(false);
            area->setAutoFillBackground(false);
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                QObject::connect(bar, &QScrollBar::valueChanged, rec.context(), [this, r = &rec] { report_scroll(*r); });
                QObject::connect(bar, &QScrollBar::rangeChanged, rec.context(), [this, r = &rec] { report_scroll(*r); });
            }
            watch(area->viewport(), &rec);
            rec.also_watched = area->viewport();
            // A kept control that grows (a tab whose title lengthens as
            // its URL is typed) stays in view.
            area->on_content_resized([this, r = &rec] {
                if (!r->kept_in_view.empty()) reveal_later(*r);
            });
            w = area;
            break;
        }
        case Kind::Stack: w = new StackWidget(); w->setProperty("corvane_transparent", true); break;
        case Kind::Space: w = new QWidget(); w->setProperty("corvane_transparent", true); break;
        case Kind::Rule: w = new RuleWidget(rec.node ? rec.node->vertical : false); break;
        case Kind::TabBar: {
            auto* bar = new QTabBar();
            bar->setDrawBase(false);
            bar->setExpanding(false);
            bar->setFocusPolicy(Qt::TabFocus);
            // A click (also on the tab already shown), and every other change
            // of the current tab that the renderer did not make (the press
            // action of assistive technology, the keyboard).
            QObject::connect(bar, &QTabBar::tabBarClicked, rec.context(), [this, r = &rec](int index) {
                report_choice(*r, index);
            });
            QObject::connect(bar, &QTabBar::currentChanged, rec.context(), [this, r = &rec](int index) {
                if (!r->syncing) report_choice(*r, index);
            });
            w = bar;
            break;
        }
        case Kind::Spinner: w = new SpinnerWidget(); break;
        case Kind::ProgressBar: {
            auto* bar = new QProgressBar();
            bar->setRange(0, 1000);
            bar->setTextVisible(false);
            w = bar;
            break;
        }
        case Kind::Responsive: {
            w = new ResponsiveWidget([this, r = &rec](Size size) {
                if (r->laid_out_size && *r->laid_out_size == size) return;
                if (r->relayout_pending) return;
                r->relayout_pending = true;
                QTimer::singleShot(0, r->context(), [this, r] {
                    r->relayout_pending = false;
                    relayout(*r);
                });
            });
            auto* l = new QVBoxLayout(w);
            l->setContentsMargins(0, 0, 0, 0);
            break;
        }
        case Kind::Map:
        case Kind::Tooltip:
        case Kind::ContextMenu:
        case Kind::Sensor: break;
    }
    return w;
}

// Rule widgets need the orientation when created.
void Renderer::Impl::patch(Rec& rec, const NodePtr& node_ptr, std::string_view tooltip) {
    rec.node = node_ptr;
    const Node& node = *node_ptr;
    ++rendering;
    if (is_decorator(node.kind)) {
        patch_decorator(rec, node);
    } else {
        apply_common(rec, node, tooltip);
        patch_leaf(rec, node);
    }
    --rendering;
}

void Renderer::Impl::patch_decorator(Rec& rec, const Node& node) {
    const std::string_view tip = node.kind == Kind::Tooltip ? std::string_view(node.text) : std::string_view();
    auto old = rec.children.empty() ? nullptr : std::move(rec.children.front());
    rec.children.clear();
    QWidget* before = old ? old->widget : nullptr;
    auto child = reconcile(std::move(old), node.children.front(), &rec, tip);
    rec.widget = child->widget;
    rec.children.push_back(std::move(child));
    QWidget* w = rec.widget;
    switch (node.kind) {
        case Kind::Tooltip:
            if (!rec.tooltip_known || rec.tooltip != node.text || before != w) {
                w->setToolTip(to_qstring(node.text));
                rec.tooltip = node.text;
                rec.tooltip_known = true;
                ++stats.property_sets;
            }
            break;
        case Kind::ContextMenu:
            if (rec.menu_target != w) {
                if (rec.menu_connection) QObject::disconnect(rec.menu_connection);
                w->setContextMenuPolicy(Qt::CustomContextMenu);
                rec.menu_connection = QObject::connect(w, &QWidget::customContextMenuRequested, rec.context(),
                                                       [this, r = &rec](const QPoint& pos) {
                                                           show_menu(*r, r->widget->mapToGlobal(pos));
                                                       });
                rec.menu_target = w;
            }
            break;
        case Kind::Sensor:
            if (before != w) {
                if (before) unwatch(before, &rec);
                watch(w, &rec);
            }
            if (!rec.fired && w->isVisible())
                QTimer::singleShot(0, rec.context(), [this, r = &rec] { fire_sensor(*r); });
            break;
        default: break;
    }
}

void Renderer::Impl::apply_common(Rec& rec, const Node& node, std::string_view tooltip) {
    QWidget* w = rec.widget;
    if (rec.id != node.id) {
        w->setObjectName(to_qstring(node.id));
        rec.id = node.id;
        ++stats.property_sets;
    }
    if (is_interactive(node.kind)) {
        std::string name = accessible_name_of(node, tooltip);
        if (node.kind == Kind::PickList && name.empty() && node.selected && *node.selected < node.options.size())
            name = node.options[*node.selected];
        if (!rec.name_known || rec.name != name) {
            w->setAccessibleName(to_qstring(name));
            rec.name = std::move(name);
            rec.name_known = true;
            ++stats.property_sets;
        }
    }
    if (w->property(kArrowKeysProperty).toBool() != node.arrow_keys) {
        w->setProperty(kArrowKeysProperty, node.arrow_keys);
        // The rows take the keyboard, not the area around them.
        if (node.kind == Kind::Scrollable) w->setFocusPolicy(node.arrow_keys ? Qt::NoFocus : Qt::StrongFocus);
        if (node.arrow_keys) install_arrow_key_navigation();
        ++stats.property_sets;
    }
    apply_sizing(rec, node);
}

void Renderer::Impl::apply_sizing(Rec& rec, const Node& node) {
    const SizingKey key{effective_length(node, true), effective_length(node, false), node.max_width, node.max_height,
                        node.kind == Kind::Text && node.elide};
    if (rec.sizing && *rec.sizing == key) return;
    rec.sizing = key;
    ++stats.property_sets;
    QWidget* w = rec.widget;
    // A control that shrinks to its content does not grow either; a box
    // that shrinks may still take what its layout gives it.
    const bool group = groups(node.kind) && node.kind != Kind::Button;
    auto policy = [group](Length l) {
        switch (l.mode) {
            case Length::Mode::Fill:
            case Length::Mode::Portion: return QSizePolicy::Expanding;
            case Length::Mode::Fixed: return QSizePolicy::Fixed;
            case Length::Mode::Shrink: break;
        }
        return group ? QSizePolicy::Preferred : QSizePolicy::Fixed;
    };
    QSizePolicy sp(policy(key.width), policy(key.height));
    if (key.elide) {
        // An elided text gives way to the other controls of its row.
        if (key.width.mode == Length::Mode::Shrink) sp.setHorizontalPolicy(QSizePolicy::Preferred);
    } else if (node.kind == Kind::Text) {
        sp.setHeightForWidth(true);
    }
    w->setSizePolicy(sp);
    if (node.width.mode == Length::Mode::Fixed) {
        w->setFixedWidth(static_cast<int>(std::lround(node.width.value)));
    } else {
        w->setMinimumWidth(0);
        w->setMaximumWidth(std::isfinite(node.max_width) ? static_cast<int>(node.max_width) : QWIDGETSIZE_MAX);
    }
    if (node.height.mode == Length::Mode::Fixed) {
        w->setFixedHeight(static_cast<int>(std::lround(node.height.value)));
    } else if (node.kind != Kind::Rule) {
        w->setMinimumHeight(0);
        w->setMaximumHeight(std::isfinite(node.max_height) ? static_cast<int>(node.max_height) : QWIDGETSIZE_MAX);
    }
}

QFont Renderer::Impl::font_of(const Node& node, float default_size) const {
    QFont f = QApplication::font();
    switch (node.font) {
        case FontKind::Monospace: f = QFontDatabase::systemFont(QFontDatabase::FixedFont); break;
        case FontKind::Icon: f = QFont(to_qstring(kIconFontFamily)); break;
        case FontKind::Default: break;
    }
    const float size = node.text_size > 0 ? node.text_size : default_size;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    switch (node.weight) {
        case Weight::Semibold: f.setWeight(QFont::DemiBold); break;
        case Weight::Bold: f.setWeight(QFont::Bold); break;
        case Weight::Normal: f.setWeight(QFont::Normal); break;
    }
    return f;
}

void Renderer::Impl::apply_font(Rec& rec, QWidget* w, const Node& node, float default_size) {
    const FontKey key{node.text_size > 0 ? node.text_size : default_size, node.font, node.weight};
    if (rec.font && *rec.font == key) return;
    rec.font = key;
    w->setFont(font_of(node, default_size));
    ++stats.property_sets;
}

void Renderer::Impl::set_label_text(Rec& rec, QLabel* label, const std::string& text) {
    if (rec.text_known && rec.text == text) return;
    label->setText(to_qstring(text));
    rec.text = text;
    rec.text_known = true;
    ++stats.text_sets;
}

void Renderer::Impl::apply_text_color(Rec& rec, QWidget* w, const Node& node) {
    TextStyle style;
    if (auto* fn = std::get_if<TextStyleFn>(&node.style)) style = (*fn)(theme);
    if (rec.text_style && *rec.text_style == style) return;
    rec.text_style = style;
    ++stats.style_sets;
    // All three text roles: a label inside a button draws with the
    // button's foreground role (ButtonText), not WindowText.
    if (style.color) {
        QPalette pal = w->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, to_qcolor(*style.color));
        w->setPalette(pal);
    } else {
        w->setPalette(QPalette());
    }
}

// Style sheets of this Qt version cannot colour placeholders: the palette does.
static void set_placeholder_color(Rec& rec, QWidget* w, const Color& color, RenderStats& stats) {
    const QRgb rgba = to_qcolor(color).rgba();
    if (rec.placeholder_color == rgba) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(rgba));
    w->setPalette(pal);
    rec.placeholder_color = rgba;
    ++stats.style_sets;
}

void Renderer::Impl::apply_sheet(Rec& rec, QWidget* w, const QString& sheet) {
    if (rec.sheet_known && rec.sheet == sheet) return;
    w->setStyleSheet(sheet);
    rec.sheet = sheet;
    rec.sheet_known = true;
    ++stats.style_sets;
}

// ---- children -----------------------------------------------------------------------

void Renderer::Impl::patch_children(Rec& rec, const Node& node) {
    std::vector<std::unique_ptr<Rec>> old = std::move(rec.children);
    rec.children.clear();
    std::unordered_map<std::string_view, std::size_t> keyed;
    std::vector<std::size_t> unkeyed;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!old[i]->key.empty()) keyed.emplace(old[i]->key, i);
        else unkeyed.push_back(i);
    }
    // A child without a key takes the next old one of its kind and widget
    // id, passing over a few that no child takes: a control keeps its
    // widget (and its place on the accessibility tree) when a sibling
    // before it comes or goes.
    constexpr std::size_t kLookahead = 16;
    std::size_t next_unkeyed = 0;
    rec.children.reserve(node.children.size());
    for (const NodePtr& child : node.children) {
        std::unique_ptr<Rec> match;
        if (!child->key.empty()) {
            if (auto it = keyed.find(child->key); it != keyed.end() && old[it->second]) match = std::move(old[it->second]);
        } else {
            const std::string& id = shown(*child).id;
            for (std::size_t k = next_unkeyed; k < unkeyed.size() && k < next_unkeyed + kLookahead; ++k) {
                auto& candidate = old[unkeyed[k]];
                if (candidate && candidate->kind == child->kind && shown(*candidate->node).id == id) {
                    match = std::move(candidate);
                    next_unkeyed = k + 1;
                    break;
                }
            }
        }
        rec.children.push_back(reconcile(std::move(match), child, &rec, {}));
    }
    for (auto& left : old)
        if (left) destroy(std::move(left));
}

// Assistive technology reads a widget's children in their stacking order,
// and a widget created later stacks above the ones before it: restack the
// children of a box into its order, so that a control that came between two
// others is read between them.
static void stack_in_order(const std::vector<std::unique_ptr<Rec>>& children) {
    for (std::size_t i = children.size(); i-- > 1;) children[i - 1]->widget->stackUnder(children[i]->widget);
}

void Renderer::Impl::place_in_box(QBoxLayout* layout, Rec& rec, bool vertical) {
    bool same = layout->count() == static_cast<int>(rec.children.size());
    for (int i = 0; same && i < layout->count(); ++i)
        same = layout->itemAt(i)->widget() == rec.children[static_cast<std::size_t>(i)]->widget;
    const Node& node = *rec.node;
    auto wanted = [&](const Node& child) -> std::pair<int, Qt::Alignment> {
        const Length main = effective_length(child, !vertical);
        const Length cross = effective_length(child, vertical);
        Qt::Alignment align;
        if (!fills(cross)) align = vertical ? horizontal(node.align_x) : vertical_align_of(node.align_y);
        return {stretch_of(main), align};
    };
    // Without a child that fills, the children are packed at the start.
    bool any_fill = false;
    for (auto& child : rec.children) any_fill = any_fill || fills(effective_length(shown(*child->node), !vertical));
    const Qt::Alignment pack = any_fill ? Qt::Alignment() : (vertical ? Qt::AlignTop : Qt::AlignLeft);
    if (layout->alignment() != pack) layout->setAlignment(pack);
    if (!same) {
        while (QLayoutItem* item = layout->takeAt(0)) delete item;
        for (auto& child : rec.children) {
            const auto [stretch, align] = wanted(shown(*child->node));
            layout->addWidget(child->widget, stretch, align);
            child->widget->show();
        }
        stack_in_order(rec.children);
        focus_order_dirty = true;
        ++stats.property_sets;
        return;
    }
    for (int i = 0; i < layout->count(); ++i) {
        auto& child = rec.children[static_cast<std::size_t>(i)];
        const auto [stretch, align] = wanted(shown(*child->node));
        if (layout->stretch(i) != stretch) layout->setStretch(i, stretch);
        if (layout->itemAt(i)->alignment() != align) layout->setAlignment(child->widget, align);
    }
}

void Renderer::Impl::place_single(QLayout* layout, Rec& child, Qt::Alignment align) {
    QLayoutItem* item = layout->count() > 0 ? layout->itemAt(0) : nullptr;
    if (!item || item->widget() != child.widget) {
        while (QLayoutItem* old = layout->takeAt(0)) delete old;
        layout->addWidget(child.widget);
        child.widget->show();
        focus_order_dirty = true;
        ++stats.property_sets;
    }
    if (layout->itemAt(0)->alignment() != align) layout->setAlignment(child.widget, align);
}

// ---- kinds --------------------------------------------------------------------------

namespace {

template <class S, class St, std::size_t N, class F>
std::array<S, N> resolve(const F& fn, const Theme& theme, const std::array<St, N>& statuses) {
    std::array<S, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = fn(theme, statuses[i]);
    return out;
}

constexpr std::array<ButtonStatus, 4> kButtonStatuses{ButtonStatus::Active, ButtonStatus::Hovered,
                                                      ButtonStatus::Pressed, ButtonStatus::Disabled};
constexpr std::array<InputStatus, 5> kInputStatuses{InputStatus::Active, InputStatus::Hovered, InputStatus::Focused,
                                                    InputStatus::FocusedHovered, InputStatus::Disabled};
constexpr std::array<PickListStatus, 3> kPickStatuses{PickListStatus::Active, PickListStatus::Hovered,
                                                      PickListStatus::Opened};
constexpr std::array<TabStatus, 3> kTabStatuses{TabStatus::Selected, TabStatus::Hovered, TabStatus::Other};

QString border_css(const Border& b) {
    return QStringLiteral("border: %1px solid %2; border-radius: %3px;")
        .arg(std::lround(b.width))
        .arg(css(b.color))
        .arg(std::lround(b.radius));
}

QString input_sheet(const std::array<TextInputStyle, 5>& s, const Padding& pad) {
    const auto block = [](const TextInputStyle& st) {
        return QStringLiteral("background: %1; color: %2; %3 selection-background-color: %4;")
            .arg(css(st.background), css(st.value), border_css(st.border), css(st.selection));
    };
    return QStringLiteral("QLineEdit { %1 padding: %2; } QLineEdit:hover { %3 } QLineEdit:focus { %4 } "
                          "QLineEdit:focus:hover { %5 } QLineEdit:disabled { %6 }")
        .arg(block(s[0]), padding_css(pad), block(s[1]), block(s[2]), block(s[3]), block(s[4]));
}

QString editor_sheet(const std::array<EditorStyle, 5>& s) {
    const auto block = [](const EditorStyle& st) { return border_css(st.border); };
    return QStringLiteral("QsciScintilla { %1 background: %2; } QsciScintilla:hover { %3 } QsciScintilla:focus { %4 } "
                          "QsciScintilla:focus:hover { %5 } QsciScintilla:disabled { %6 }")
        .arg(block(s[0]), css(s[0].background), block(s[1]), block(s[2]), block(s[3]), block(s[4]));
}

// The padding that keeps a control's content in place while a border of
// `focus_width` stands where one of `width` stood.
Padding inside_focus(const Padding& pad, float width, float focus_width) {
    const float d = focus_width - width;
    return Padding{std::max(0.0f, pad.top - d), std::max(0.0f, pad.right - d), std::max(0.0f, pad.bottom - d),
                   std::max(0.0f, pad.left - d)};
}

// The focused pick list: the focus mark's ring for its border, the rest of
// its look as when opened.
QString pick_sheet(const std::array<PickListStyle, 3>& s, const FocusMark& focus, const Padding& pad) {
    const auto block = [](const PickListStyle& st) {
        return QStringLiteral("background: %1; color: %2; %3")
            .arg(css(st.background), css(st.text_color), border_css(st.border));
    };
    const Border ring{focus.ring, focus.width, s[0].border.radius};
    // A plain list below or above the control (not over it, with scroll
    // arrows for the rows that do not fit): the control places it.
    return QStringLiteral("QComboBox { %1 padding: %2; combobox-popup: 0; } QComboBox:hover { %3 } QComboBox:on { %4 } "
                          "QComboBox:focus { %8 padding: %9; } "
                          "QComboBox::drop-down { border: 0px; width: 18px; } "
                          "QComboBox QAbstractItemView { background: %5; color: %6; selection-background-color: %7; "
                          "border: 1px solid %7; } "
                          "QComboBox QAbstractItemView::item { padding: 4px 8px; }")
        .arg(block(s[0]), padding_css(pad), block(s[1]), block(s[2]), css(s[0].background), css(s[0].text_color),
             css(s[0].border.color), border_css(ring),
             padding_css(inside_focus(pad, s[0].border.width, focus.width)));
}

// The tab bar with the focus: its current tab in the focus mark's ring.
QString tab_sheet(const std::array<TabBarStyle, 3>& s, const FocusMark& focus, const Padding& pad, float spacing) {
    const auto block = [](const TabBarStyle& st) {
        return QStringLiteral("background: %1; color: %2; border: %3px solid %4; border-radius: %5px;")
            .arg(css(st.tab_background), css(st.label_color))
            .arg(std::lround(st.tab_border_width))
            .arg(css(st.tab_border_color))
            .arg(std::lround(st.tab_radius));
    };
    const QString bar = s[2].bar_background ? css(*s[2].bar_background) : QStringLiteral("transparent");
    return QStringLiteral("QTabBar { background: %1; } QTabBar::tab { %2 padding: %3; margin-right: %4px; } "
                          "QTabBar::tab:selected { %5 } QTabBar::tab:hover:!selected { %6 } "
                          "QTabBar::tab:focus { border: %7px solid %8; padding: %9; }")
        .arg(bar, block(s[2]), padding_css(pad))
        .arg(std::lround(spacing))
        .arg(block(s[0]), block(s[1]))
        .arg(std::lround(focus.width))
        .arg(css(focus.ring), padding_css(inside_focus(pad, s[0].tab_border_width, focus.width)));
}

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

}  // namespace

void Renderer::Impl::patch_leaf(Rec& rec, const Node& node) {
    QWidget* w = rec.widget;
    switch (node.kind) {
        case Kind::Column:
        case Kind::Row: {
            auto* l = static_cast<QBoxLayout*>(w->layout());
            const QMargins m = margins_of(node.padding);
            if (rec.margins != m) { l->setContentsMargins(m); rec.margins = m; ++stats.property_sets; }
            const int sp = static_cast<int>(std::lround(node.spacing));
            if (rec.spacing != sp) { l->setSpacing(sp); rec.spacing = sp; ++stats.property_sets; }
            patch_children(rec, node);
            place_in_box(l, rec, node.kind == Kind::Column);
            break;
        }
        case Kind::WrapRow: {
            auto* l = static_cast<FlowLayout*>(w->layout());
            const int sp = static_cast<int>(std::lround(node.spacing));
            if (rec.spacing != sp) { l->set_spacing(sp); rec.spacing = sp; }
            l->set_center_vertically(node.align_y == Align::Center);
            const QMargins m = margins_of(node.padding);
            if (rec.margins != m) { l->setContentsMargins(m); rec.margins = m; }
            patch_children(rec, node);
            bool same = l->count() == static_cast<int>(rec.children.size());
            for (int i = 0; same && i < l->count(); ++i) same = l->itemAt(i)->widget() == rec.children[i]->widget;
            if (!same) {
                while (QLayoutItem* item = l->takeAt(0)) delete item;
                for (auto& c : rec.children) { l->addWidget(c->widget); c->widget->show(); }
                stack_in_order(rec.children);
                ++stats.property_sets;
            }
            break;
        }
        case Kind::Stack: {
            patch_children(rec, node);
            auto* stack = static_cast<StackWidget*>(w);
            std::vector<QWidget*> layers;
            for (auto& c : rec.children) layers.push_back(c->widget);
            stack->set_layers(layers);
            break;
        }
        case Kind::Container: {
            auto* box = static_cast<BoxWidget*>(w);
            ContainerStyle style;
            if (auto* fn = std::get_if<ContainerStyleFn>(&node.style)) style = (*fn)(theme);
            if (box->set_style(style)) ++stats.style_sets;
            const QMargins m = margins_of(node.padding);
            if (rec.margins != m) { box->layout()->setContentsMargins(m); rec.margins = m; ++stats.property_sets; }
            auto old = rec.children.empty() ? nullptr : std::move(rec.children.front());
            rec.children.clear();
            rec.children.push_back(reconcile(std::move(old), node.children.front(), &rec, {}));
            const Node& child = shown(*node.children.front());
            Qt::Alignment align;
            const bool fills_width = fills(effective_length(child, true));
            if (!fills_width) align |= horizontal(node.align_x);
            if (!fills(effective_length(child, false))) align |= vertical_align_of(node.align_y);
            place_single(box->layout(), *rec.children.front(), align);
            // A child that fills up to a maximum width is placed by the
            // alignment in the room beyond it (a centred column at most 720 wide).
            static_cast<BoxLayout*>(box->layout())
                ->set_fill_alignment(fills_width && std::isfinite(child.max_width) ? horizontal(node.align_x)
                                                                                   : Qt::Alignment());
            break;
        }
        case Kind::Text:
        case Kind::Icon: {
            auto* label = static_cast<QLabel*>(w);
            if (node.kind == Kind::Text) {
                auto* text = static_cast<TextLabel*>(w);
                if (!rec.text_known || rec.text != node.text || text->elided() != node.elide) {
                    text->set_content(to_qstring(node.text), node.elide);
                    rec.text = node.text;
                    rec.text_known = true;
                    ++stats.text_sets;
                }
            } else {
                set_label_text(rec, label, node.text);
            }
            apply_font(rec, label, node, default_text_size);
            apply_text_color(rec, label, node);
            const Qt::Alignment align = horizontal(node.align_x) | vertical_align_of(node.align_y);
            if (label->alignment() != align) { label->setAlignment(align); ++stats.property_sets; }
            const bool wrap = node.kind == Kind::Text && !node.elide && node.width.mode != Length::Mode::Shrink;
            if (rec.wrap != wrap) {
                if (node.kind == Kind::Text) static_cast<TextLabel*>(w)->set_wrap(wrap);
                else label->setWordWrap(wrap);
                rec.wrap = wrap;
            }
            break;
        }
        case Kind::Button: {
            auto* button = static_cast<ButtonWidget*>(w);
            std::array<ButtonStyle, 4> styles;
            if (auto* fn = std::get_if<ButtonStyleFn>(&node.style)) styles = resolve<ButtonStyle>(*fn, theme, kButtonStatuses);
            else styles = resolve<ButtonStyle>(builtin_primary_button_style, theme, kButtonStatuses);
            if (button->set_styles(styles)) ++stats.style_sets;
            button->set_focus_mark(focus_mark_style(theme));
            const bool enabled = node.on_press.has_value();
            if (rec.enabled != enabled) { button->setEnabled(enabled); rec.enabled = enabled; ++stats.property_sets; }
            const QMargins m = margins_of(node.padding_set ? node.padding : Padding(5, 10));
            if (rec.margins != m) { button->layout()->setContentsMargins(m); rec.margins = m; ++stats.property_sets; }
            auto old = rec.children.empty() ? nullptr : std::move(rec.children.front());
            rec.children.clear();
            rec.children.push_back(reconcile(std::move(old), node.children.front(), &rec, {}));
            const Node& child = shown(*node.children.front());
            place_single(button->layout(), *rec.children.front(),
                         fills(effective_length(child, true)) ? Qt::Alignment() : (Qt::AlignLeft | Qt::AlignVCenter));
            break;
        }
        case Kind::TextInput: {
            auto* edit = static_cast<QLineEdit*>(w);
            std::array<TextInputStyle, 5> styles;
            if (auto* fn = std::get_if<TextInputStyleFn>(&node.style)) styles = resolve<TextInputStyle>(*fn, theme, kInputStatuses);
            else styles = resolve<TextInputStyle>(text_input_style, theme, kInputStatuses);
            apply_sheet(rec, edit, input_sheet(styles, node.padding_set ? node.padding : Padding(5)));
            set_placeholder_color(rec, edit, styles[0].placeholder, stats);
            apply_font(rec, edit, node, default_text_size);
            if (!rec.text_known || rec.text != node.text) {
                const QString value = to_qstring(node.text);
                if (edit->text() != value) {
                    const Syncing own(rec);
                    const int cursor = edit->cursorPosition();
                    edit->setText(value);
                    edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(value.size())));
                    ++stats.text_sets;
                }
                rec.text = node.text;
                rec.text_known = true;
            }
            if (!rec.placeholder_known || rec.placeholder != node.placeholder) {
                edit->setPlaceholderText(to_qstring(node.placeholder));
                rec.placeholder = node.placeholder;
                rec.placeholder_known = true;
                ++stats.text_sets;
            }
            if (rec.secure != node.secure) {
                edit->setEchoMode(node.secure ? QLineEdit::Password : QLineEdit::Normal);
                rec.secure = node.secure;
            }
            const bool enabled = static_cast<bool>(node.on_input);
            if (rec.enabled != enabled) { edit->setEnabled(enabled); rec.enabled = enabled; ++stats.property_sets; }
            break;
        }
        case Kind::TextEditor: patch_editor(rec, node); break;
        case Kind::PickList: {
            auto* combo = static_cast<PickListWidget*>(w);
            std::array<PickListStyle, 3> styles;
            if (auto* fn = std::get_if<PickListStyleFn>(&node.style)) styles = resolve<PickListStyle>(*fn, theme, kPickStatuses);
            else styles = resolve<PickListStyle>(pick_list_style, theme, kPickStatuses);
            apply_sheet(rec, combo,
                        pick_sheet(styles, focus_mark_style(theme), node.padding_set ? node.padding : Padding(5)));
            set_placeholder_color(rec, combo, styles[0].placeholder_color, stats);
            combo->set_chevron_color(to_qcolor(styles[0].text_color));
            apply_font(rec, combo, node, default_text_size);
            const Syncing own(rec);
            if (!rec.options_known || rec.options != node.options) {
                combo->clear();
                for (const auto& o : node.options) combo->addItem(to_qstring(o));
                rec.options = node.options;
                rec.options_known = true;
                rec.selected_known = false;
                ++stats.text_sets;
            }
            if (!rec.selected_known || rec.selected != node.selected) {
                const int index = node.selected && *node.selected < node.options.size() ? static_cast<int>(*node.selected) : -1;
                if (combo->currentIndex() != index) combo->setCurrentIndex(index);
                rec.selected = node.selected;
                rec.selected_known = true;
                ++stats.property_sets;
            }
            if (!rec.placeholder_known || rec.placeholder != node.placeholder) {
                combo->setPlaceholderText(to_qstring(node.placeholder));
                rec.placeholder = node.placeholder;
                rec.placeholder_known = true;
            }
            const bool enabled = static_cast<bool>(node.on_select);
            if (rec.enabled != enabled) { combo->setEnabled(enabled); rec.enabled = enabled; }
            break;
        }
        case Kind::Checkbox:
        case Kind::Toggler: {
            auto* button = static_cast<QAbstractButton*>(w);
            if (!rec.text_known || rec.text != node.text) {
                button->setText(to_qstring(node.text));
                rec.text = node.text;
                rec.text_known = true;
                ++stats.text_sets;
            }
            apply_font(rec, button, node, default_text_size);
            if (button->isChecked() != node.checked) {
                const Syncing own(rec);
                button->setChecked(node.checked);
                ++stats.property_sets;
            }
            rec.checked = node.checked;
            if (node.kind == Kind::Checkbox) {
                FocusMark ring = focus_mark_style(theme);
                ring.tint = kTransparent;
                static_cast<CheckBoxWidget*>(w)->set_focus_mark(ring);
            }
            const bool enabled = static_cast<bool>(node.on_toggle);
            if (rec.enabled != enabled) { button->setEnabled(enabled); rec.enabled = enabled; }
            if (node.kind == Kind::Toggler) {
                const ToggleStyleFn fn = std::holds_alternative<ToggleStyleFn>(node.style)
                                             ? std::get<ToggleStyleFn>(node.style)
                                             : ToggleStyleFn(toggle_style);
                std::array<ToggleStyle, 6> styles;
                const ToggleStatus statuses[] = {ToggleStatus::Active, ToggleStatus::Hovered, ToggleStatus::Disabled};
                for (std::size_t i = 0; i < 3; ++i)
                    for (int on = 0; on < 2; ++on) styles[i * 2 + on] = fn(theme, statuses[i], on == 1);
                if (static_cast<ToggleWidget*>(w)->set_styles(styles)) ++stats.style_sets;
                static_cast<ToggleWidget*>(w)->set_focus_mark(focus_mark_style(theme));
            }
            break;
        }
        case Kind::Scrollable: {
            auto* area = static_cast<ScrollAreaWidget*>(w);
            area->set_focus_mark(focus_mark_style(theme));
            auto old = rec.children.empty() ? nullptr : std::move(rec.children.front());
            rec.children.clear();
            auto child = reconcile(std::move(old), node.children.front(), &rec, {});
            if (area->widget() != child->widget) {
                // The record deletes a replaced content, not the area.
                if (area->widget()) area->takeWidget();
                area->setWidget(child->widget);
                // After setWidget, which turns the filling on: the content
                // shows what lies behind the area, as every other widget
                // does (filled, it kept the colours of the theme it was
                // made in).
                child->widget->setAutoFillBackground(false);
                child->widget->show();
            }
            rec.children.push_back(std::move(child));
            if (rec.kept_in_view != node.keep_in_view) {
                rec.kept_in_view = node.keep_in_view;
                if (!rec.kept_in_view.empty()) reveal_later(rec);
                ++stats.property_sets;
            }
            const auto h = node.direction == ScrollDirection::Vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
            const auto v = node.direction == ScrollDirection::Horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
            if (area->horizontalScrollBarPolicy() != h) area->setHorizontalScrollBarPolicy(h);
            if (area->verticalScrollBarPolicy() != v) area->setVerticalScrollBarPolicy(v);
            if (node.scrollbar_width > 0) {
                const QString sheet = QStringLiteral("QScrollBar:horizontal { height: %1px; margin: 0px; } "
                                                     "QScrollBar:vertical { width: %1px; margin: 0px; }")
                                          .arg(std::lround(node.scrollbar_width));
                if (!rec.sheet_known || rec.sheet != sheet) {
                    area->horizontalScrollBar()->setStyleSheet(sheet);
                    area->verticalScrollBar()->setStyleSheet(sheet);
                    rec.sheet = sheet;
                    rec.sheet_known = true;
                    ++stats.style_sets;
                }
            }
            break;
        }
        case Kind::Image: {
            auto* label = static_cast<QLabel*>(w);
            if (rec.image_id != node.image.id) {
                QPixmap pm;
                if (node.image.bytes)
                    pm.loadFromData(node.image.bytes->data(), static_cast<uint>(node.image.bytes->size()));
                if (node.width.mode == Length::Mode::Fixed && node.height.mode == Length::Mode::Fixed && !pm.isNull())
                    pm = pm.scaled(static_cast<int>(node.width.value), static_cast<int>(node.height.value),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
                label->setPixmap(pm);
                rec.image_id = node.image.id;
                ++stats.property_sets;
            }
            break;
        }
        case Kind::Space: break;
        case Kind::Rule: {
            auto* rule = static_cast<RuleWidget*>(w);
            RuleStyle style;
            if (auto* fn = std::get_if<RuleStyleFn>(&node.style)) style = (*fn)(theme);
            else style = divider_style(theme);
            if (rule->set_style(style)) ++stats.style_sets;
            rule->set_thickness(node.thickness);
            break;
        }
        case Kind::TabBar: {
            auto* bar = static_cast<QTabBar*>(w);
            std::array<TabBarStyle, 3> styles;
            if (auto* fn = std::get_if<TabBarStyleFn>(&node.style)) styles = resolve<TabBarStyle>(*fn, theme, kTabStatuses);
            else styles = resolve<TabBarStyle>(tab_bar_style, theme, kTabStatuses);
            apply_sheet(rec, bar,
                        tab_sheet(styles, focus_mark_style(theme), node.padding_set ? node.padding : Padding(7, 6),
                                  node.spacing));
            apply_font(rec, bar, node, default_text_size);
            const Syncing own(rec);
            if (!rec.tabs_known || rec.tabs != node.tabs) {
                while (bar->count() > 0) bar->removeTab(0);
                for (const auto& tab : node.tabs) {
                    const int i = bar->addTab(to_qstring(tab.label));
                    if (!tab.icon.empty()) bar->setTabIcon(i, glyph_icon(tab.icon, bar->font(), to_qcolor(styles[2].icon_color)));
                }
                rec.tabs = node.tabs;
                rec.tabs_known = true;
                rec.selected_known = false;
                ++stats.text_sets;
            }
            if (!rec.selected_known || rec.selected != node.selected) {
                int index = 0;
                for (std::size_t i = 0; i < node.tabs.size(); ++i)
                    if (node.selected && node.tabs[i].id == *node.selected) index = static_cast<int>(i);
                if (bar->currentIndex() != index) bar->setCurrentIndex(index);
                rec.selected = node.selected;
                rec.selected_known = true;
                ++stats.property_sets;
            }
            break;
        }
        case Kind::Spinner: static_cast<SpinnerWidget*>(w)->set_color(QColor()); break;
        case Kind::ProgressBar: {
            auto* bar = static_cast<QProgressBar*>(w);
            const float span = node.range_max - node.range_min;
            const float share = span > 0 ? std::clamp((node.value - node.range_min) / span, 0.0f, 1.0f) : 0.0f;
            if (rec.range_value != share) {
                bar->setValue(static_cast<int>(std::lround(share * 1000)));
                rec.range_value = share;
                ++stats.property_sets;
            }
            if (node.height.mode == Length::Mode::Shrink) bar->setFixedHeight(10);
            break;
        }
        case Kind::Responsive: relayout(rec); break;
        default: break;
    }
}

void Renderer::Impl::relayout(Rec& rec) {
    if (!rec.node || !rec.node->layout) return;
    auto* region = static_cast<ResponsiveWidget*>(rec.widget);
    const Size size = region->current_size();
    rec.laid_out_size = size;
    NodePtr content = rec.node->layout(size);
    ++rendering;
    auto old = rec.children.empty() ? nullptr : std::move(rec.children.front());
    rec.children.clear();
    rec.children.push_back(reconcile(std::move(old), content, &rec, {}));
    place_single(region->layout(), *rec.children.front(), Qt::Alignment());
    --rendering;
    if (rendering == 0) {
        auto queued = std::move(pending);
        pending.clear();
        for (auto& m : queued) deliver(std::move(m));
    }
}

void Renderer::Impl::report_scroll(Rec& rec) {
    if (!rec.node || !rec.node->on_scroll) return;
    auto* area = static_cast<QScrollArea*>(rec.widget);
    Viewport v;
    v.offset_x = static_cast<float>(area->horizontalScrollBar()->value());
    v.offset_y = static_cast<float>(area->verticalScrollBar()->value());
    if (QWidget* content = area->widget()) {
        v.content_width = static_cast<float>(content->width());
        v.content_height = static_cast<float>(content->height());
    }
    v.width = static_cast<float>(area->viewport()->width());
    v.height = static_cast<float>(area->viewport()->height());
    emit_from(&rec, rec.node->on_scroll(v));
}

// Scrolls the area, as little as it takes, so that the descendant it keeps
// in view is seen, once the render's layout is done.
void Renderer::Impl::reveal_later(Rec& rec) {
    if (rec.reveal_pending) return;
    rec.reveal_pending = true;
    auto offsets = [](QScrollArea* area) {
        return QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    };
    QTimer::singleShot(0, rec.context(), [r = &rec, offsets, from = offsets(static_cast<QScrollArea*>(rec.widget))] {
        r->reveal_pending = false;
        auto* area = static_cast<QScrollArea*>(r->widget);
        if (r->kept_in_view.empty() || !area->widget()) return;
        // The area was scrolled since the render (by the user, whose
        // scroll is not undone).
        if (offsets(area) != from) return;
        QWidget* target = area->widget()->findChild<QWidget*>(to_qstring(r->kept_in_view));
        if (!target) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(target, 8, 0);
    });
}

void Renderer::Impl::connect_editor(Rec& rec, EditorWidget* editor) {
    Rec* r = &rec;
    QObject::connect(editor, &QsciScintillaBase::SCN_MODIFIED, rec.context(),
                     [this, r, editor](int position, int type, const char* text, int length, int, int, int, int, int, int) {
                         editor->refresh_placeholder();
                         if (r->syncing || !r->node || !r->node->on_action) return;
                         EditorEdit edit;
                         edit.start = static_cast<std::size_t>(position);
                         std::size_t caret = edit.start;
                         if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) {
                             edit.inserted.assign(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
                             caret += edit.inserted.size();
                         } else if (type & QsciScintillaBase::SC_MOD_DELETETEXT) {
                             edit.removed = static_cast<std::size_t>(length);
                         } else {
                             return;
                         }
                         auto action = EditorAction::make_edit(r->shown_revision, std::move(edit), caret);
                         r->shown_revision = action.new_revision;
                         r->anchor = r->caret = caret;
                         emit_from(r, r->node->on_action(std::move(action)));
                     });
    QObject::connect(editor, &QsciScintillaBase::SCN_UPDATEUI, rec.context(), [this, r, editor](int updated) {
        if (r->syncing || !r->node || !r->node->on_action) return;
        const auto anchor = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        const auto caret = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        if (anchor != r->anchor || caret != r->caret) {
            r->anchor = anchor;
            r->caret = caret;
            emit_from(r, r->node->on_action(EditorAction::select(anchor, caret)));
        }
        if (updated & QsciScintillaBase::SC_UPDATE_V_SCROLL) {
            const int first = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
            if (first != r->first_line) {
                r->first_line = first;
                emit_from(r, r->node->on_action(EditorAction::scroll(first)));
            }
        }
    });
    editor->key_hook = [this, r](const KeyPress& key) {
        if (!r->node || !r->node->key_binding) return false;
        auto message = r->node->key_binding(key);
        if (!message) return false;
        emit_from(r, std::move(*message));
        return true;
    };
}

void Renderer::Impl::patch_editor(Rec& rec, const Node& node) {
    auto* editor = static_cast<EditorWidget*>(rec.widget);
    const Syncing own(rec);
    std::array<EditorStyle, 5> styles;
    if (auto* fn = std::get_if<EditorStyleFn>(&node.style)) styles = resolve<EditorStyle>(*fn, theme, kInputStatuses);
    else styles = resolve<EditorStyle>(text_editor_style, theme, kInputStatuses);
    apply_sheet(rec, editor, editor_sheet(styles));
    const FontKey font_key{node.text_size > 0 ? node.text_size : 13, node.font, node.weight};
    const bool font_changed = !rec.font || !(*rec.font == font_key);
    const bool style_changed = !rec.editor_style || !(*rec.editor_style == styles[0]);
    // A new lexer or font makes Scintilla measure the lines again, and
    // while it does it pulls the view up from the end of a long text: the
    // lines shown before are shown after (a theme switch keeps the match
    // of a search in view).
    const long first_shown = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    bool measured_again = false;
    bool lexer_changed = !same_highlighting(rec.highlighter, node.highlighter);
    auto* span_lexer = dynamic_cast<SpanLexer*>(editor->lexer());
    if (lexer_changed && span_lexer && rec.highlighter && node.highlighter) {
        // The colouring of an edited text: the lines above the first change
        // keep their styles, the rest is styled again as it is shown.
        if (const auto from = node.highlighter->first_change_since(*rec.highlighter)) {
            span_lexer->set_highlighter(node.highlighter);
            const long lines = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
            const long pos = static_cast<long>(*from) < lines
                                 ? editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(*from))
                                 : editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
            if (pos >= 0 && pos < editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED)) {
                editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(pos));
                editor->viewport()->update();
            }
            rec.highlighter = node.highlighter;
            ++stats.property_sets;
            lexer_changed = false;
        }
    }
    if (lexer_changed) {
        QsciLexer* old = editor->lexer();
        editor->setLexer(node.highlighter ? new SpanLexer(editor, node.highlighter) : nullptr);
        if (old) old->deleteLater();
        rec.highlighter = node.highlighter;
        measured_again = true;
        ++stats.property_sets;
    }
    Node sized = node;
    sized.text_size = font_key.size;
    QFont f = font_of(sized, 13);
    // Scintilla sizes its fonts in points.
    const qreal dpi = editor->logicalDpiY() > 0 ? editor->logicalDpiY() : 96.0;
    f.setPointSizeF(font_key.size * 72.0 / dpi);
    if (font_changed || style_changed || lexer_changed) {
        const QColor paper = to_qcolor(styles[0].background), text = to_qcolor(styles[0].value);
        if (auto* lexer = dynamic_cast<SpanLexer*>(editor->lexer())) {
            lexer->set_base(paper, text, f);
        } else {
            editor->setFont(f);
            editor->setPaper(paper);
            editor->setColor(text);
        }
        editor->setCaretForegroundColor(text);
        editor->setSelectionBackgroundColor(to_qcolor(styles[0].selection));
        editor->setMarginsBackgroundColor(paper);
        rec.font = font_key;
        rec.editor_style = styles[0];
        measured_again = true;
        ++stats.style_sets;
    }
    if (measured_again) {
        // Asking the line height has Scintilla measure the new styles now.
        editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
        if (editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) != first_shown)
            editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(first_shown));
    }
    const QMargins m = margins_of(node.padding_set ? node.padding : Padding(5));
    if (rec.margins != m) {
        editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, static_cast<long>(m.left()));
        editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0, static_cast<long>(m.right()));
        rec.margins = m;
    }
    const bool read_only = node.read_only || !node.on_action;
    if (rec.read_only != read_only) { editor->setReadOnly(read_only); rec.read_only = read_only; ++stats.property_sets; }
    if (rec.wrap != node.wrap) {
        editor->setWrapMode(node.wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
        rec.wrap = node.wrap;
        ++stats.property_sets;
    }
    if (node.content) {
        const EditorContent& content = *node.content;
        if (content.revision() != rec.shown_revision) {
            // Only a text the widget does not show already is copied in.
            if (editor->text_view() != std::string_view(content.text())) {
                editor->replace_text(content.text());
                ++stats.editor_text_sets;
            }
            rec.shown_revision = content.revision();
        }
        const auto anchor = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        const auto caret = static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
        if (anchor != content.anchor() || caret != content.cursor()) {
            editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(content.anchor()),
                                  static_cast<long>(content.cursor()));
            ++stats.property_sets;
        }
        rec.anchor = content.anchor();
        rec.caret = content.cursor();
    }
    if (editor->set_marks(node.marks.get())) ++stats.property_sets;
    if (!rec.placeholder_known || rec.placeholder != node.placeholder || style_changed || font_changed) {
        editor->set_placeholder(to_qstring(node.placeholder), styles[0].placeholder, f);
        rec.placeholder = node.placeholder;
        rec.placeholder_known = true;
    }
}

void Renderer::Impl::show_menu(Rec& rec, const QPoint& global) {
    if (!rec.node || !rec.node->menu) return;
    QWidget* target = rec.widget;
    QWidget* window = target ? target->window() : host->window();
    // The previous menu goes first, and the focus goes back where it was
    // before that one.
    if (popup) close_menu(true);
    static const bool factory = [] {
        QAccessible::installFactory(menu_accessible);
        return true;
    }();
    (void)factory;
    auto* menu = new MenuWidget(window);
    menu->setObjectName(QStringLiteral("context-menu"));
    // Named for the control it belongs to (a row: its first named button).
    if (target) {
        QString name = target->accessibleName();
        for (auto* b : target->findChildren<QAbstractButton*>())
            if (name.isEmpty()) name = b->accessibleName();
        menu->setAccessibleName(name);
    }
    popup = menu;
    focus_before_menu = QApplication::focusWidget();
    popup_renderer = std::make_unique<Renderer>(menu, default_text_size);
    QPointer<QObject> guard = rec.context();
    Rec* r = &rec;
    popup_renderer->set_message_sink([this, guard, r](AnyMsg m) {
        // The focus goes back first: what the entry does may move it on
        // (a rename field takes it).
        close_menu(true);
        if (guard) emit_from(r, std::move(m));
    });
    popup_renderer->render(rec.node->menu(), theme);
    announce_menu_entries(menu);
    menu->adjustSize();
    // At the pointer, kept inside the window.
    QPoint at = window->mapFromGlobal(global);
    at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - menu->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, window->height() - menu->height())));
    menu->move(at);
    menu->raise();
    menu->show();
    if (!menu_watch) menu_watch = std::make_unique<MenuWatch>(this);
    qApp->installEventFilter(menu_watch.get());
    // The focus leaving the menu (a click elsewhere, a window that takes
    // it) closes it.
    menu_focus_connection = QObject::connect(qApp, &QApplication::focusChanged, menu_watch.get(),
                                             [this](QWidget*, QWidget* now) {
                                                 if (popup && now && now != popup.data() && !popup->isAncestorOf(now))
                                                     close_menu(false);
                                             });
    // The keyboard is the menu's while it is open: its first entry takes
    // the focus, which also tells a screen reader what the menu offers.
    if (const auto entries = menu_entries(menu); !entries.empty()) entries.front()->setFocus(Qt::PopupFocusReason);
}

void Renderer::Impl::close_menu(bool restore_focus) {
    if (!popup) return;
    QPointer<QWidget> menu = popup;
    popup = nullptr;
    if (menu_focus_connection) QObject::disconnect(menu_focus_connection);
    if (menu_watch) qApp->removeEventFilter(menu_watch.get());
    QWidget* focus = QApplication::focusWidget();
    const bool focus_in_menu = focus && (focus == menu.data() || menu->isAncestorOf(focus));
    if (restore_focus && focus_in_menu && focus_before_menu && focus_before_menu->isVisible())
        focus_before_menu->setFocus(Qt::PopupFocusReason);
    focus_before_menu = nullptr;
    menu->hide();
    // The menu's own handlers may still be running (an entry was pressed):
    // its renderer and widgets go right after them.
    closed_menus.emplace_back(std::move(popup_renderer), menu);
    QTimer::singleShot(0, filter.get(), [this] {
        auto closed = std::move(closed_menus);
        closed_menus.clear();
        for (auto& [renderer, widget] : closed) {
            renderer.reset();
            if (widget) delete widget.data();
        }
    });
}

// The keys of an open menu: Up and Down (and Tab and Shift+Tab) move
// between the entries, round the ends as menus do; Return and Enter press
// the one with the focus (Space does, as on every button); Escape closes
// the menu.
bool Renderer::Impl::menu_key(QKeyEvent* key) {
    if (!popup) return false;
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const auto entries = menu_entries(popup.data());
            if (entries.empty()) return false;
            const bool down = key->key() == Qt::Key_Down ||
                              (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            const auto at = std::find(entries.begin(), entries.end(), QApplication::focusWidget());
            const std::size_t n = entries.size();
            std::size_t next = down ? 0 : n - 1;
            if (at != entries.end()) next = (static_cast<std::size_t>(at - entries.begin()) + (down ? 1 : n - 1)) % n;
            entries[next]->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* entry = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
                entry && popup->isAncestorOf(entry) && entry->isEnabled()) {
                entry->click();
                return true;
            }
            return false;
        case Qt::Key_Escape:
            close_menu(true);
            return true;
        default: return false;
    }
}

bool MenuWatch::eventFilter(QObject* o, QEvent* e) {
    QWidget* menu = impl_->popup.data();
    if (!menu || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    const bool inside = w == menu || menu->isAncestorOf(w);
    switch (e->type()) {
        case QEvent::KeyPress:
            // Once, for the widget with the focus (a key the widget leaves
            // goes on to its parents).
            return inside && w == QApplication::focusWidget() && impl_->menu_key(static_cast<QKeyEvent*>(e));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (!inside) impl_->close_menu(false);
            return false;
        case QEvent::WindowDeactivate:
            if (w == menu->window()) impl_->close_menu(false);
            return false;
        default: return false;
    }
}

void Renderer::Impl::order_focus_chain() {
    focus_order_dirty = false;
    if (!root) return;
    std::vector<QWidget*> stops;
    collect_focus_stops(*root, stops);
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

// ---- the renderer ------------------------------------------------------------------

Renderer::Renderer(QWidget* host, float default_text_size)
    : impl_(std::make_unique<Impl>(this, host, default_text_size)) {}

Renderer::~Renderer() = default;

void Renderer::render(const NodePtr& root, const Theme& theme) {
    Impl& d = *impl_;
    d.theme = theme;
    ++d.stats.renders;
    ++d.rendering;
    d.root = d.reconcile(std::move(d.root), root, nullptr, {});
    d.place_single(d.host_layout, *d.root, Qt::Alignment());
    // Tab follows the order of the tree: a control placed before others
    // (a side panel opened beside the workspace) comes before them.
    if (d.focus_order_dirty) d.order_focus_chain();
    --d.rendering;
    auto queued = std::move(d.pending);
    d.pending.clear();
    for (auto& m : queued) d.deliver(std::move(m));
}

void Renderer::set_message_sink(std::function<void(AnyMsg)> sink) { impl_->sink = std::move(sink); }
const RenderStats& Renderer::stats() const { return impl_->stats; }
void Renderer::reset_stats() { impl_->stats = RenderStats{}; }
bool Renderer::rendering() const { return impl_->rendering > 0; }
QWidget* Renderer::root_widget() const { return impl_->root ? impl_->root->widget : nullptr; }
const Theme& Renderer::theme() const { return impl_->theme; }

QWidget* Renderer::widget_by_id(std::string_view id) const {
    const QString name = to_qstring(id);
    for (QWidget* w : impl_->host->findChildren<QWidget*>(name))
        if (w->isVisibleTo(impl_->host) || !impl_->host->isVisible()) return w;
    return nullptr;
}

}  // namespace corvane_client::ui::qt

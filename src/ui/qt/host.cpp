/*
 * Runs the Qt side of a program: it owns the main window and its renderer, and turns what Qt
 * reports into the toolkit's own records. Key, opening, resizing and close events go to one window
 * event sink, messages of the drawn widgets go to the renderer's sink, and menu clicks go by id to
 * MenuEvents. In the other direction render draws a tree, and the Platform object does what the
 * program asks of the window, the clipboard and the file dialogs. Widgets belong to the Qt thread;
 * other threads reach it through the poster, whose queue is cut off first when the host is
 * destroyed.
 */
#include "ui/qt/host.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/log.hpp"
#include "common/memory_release.hpp"
#include "ui/theme/palette.hpp"
#include "ui/qt/convert.hpp"
#include "ui/qt/renderer.hpp"
#include "ui/qt/widgets.hpp"

namespace corvane_client::ui::qt {

static constexpr std::string_view kLogTarget = "corvane_client::ui::qt";

namespace {

// Texts from this size on go to the clipboard as bytes (see write_clipboard).
constexpr std::size_t kLargeClipboardText = 1 << 20;

// The queue into the Qt thread. The target is cleared when the host goes.
struct Mailbox {
    // Guards target, which posters on other threads read while the host may be clearing it.
    std::mutex mutex;
    QObject* target = nullptr;
};

// The returned function shares the mailbox, so it may outlive the host; once target is cleared it
// drops f without running it. The lock is held across invokeMethod so that the receiver cannot be
// deleted between the test and the posting. The connection is queued, so f runs later from the
// event loop and not under the lock, even when the caller is already on the Qt thread.
MainThreadPost poster_of(std::shared_ptr<Mailbox> mailbox) {
    return [mailbox](std::function<void()> f) {
        std::lock_guard lock(mailbox->mutex);
        if (mailbox->target) QMetaObject::invokeMethod(mailbox->target, std::move(f), Qt::QueuedConnection);
    };
}

// Builds the form QFileDialog expects: a filter named Archive with the extensions har and json
// gives "Archive (*.har *.json)". No filter gives an empty string.
QString filter_text(const std::optional<FileFilter>& filter) {
    if (!filter) return {};
    QStringList patterns;
    for (const auto& ext : filter->extensions) patterns << QStringLiteral("*.") + to_qstring(ext);
    return to_qstring(filter->name) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
}

// Holds functions rather than widget pointers, so the window and the widget of an id are looked up
// at each use; a render may have replaced a widget since the last one. An id that finds nothing
// makes the call do nothing.
class QtPlatform : public Platform {
public:
    QtPlatform(MainThreadPost post, std::function<QWidget*()> window, std::function<QWidget*(std::string_view)> by_id)
        : post_(std::move(post)), window_(std::move(window)), by_id_(std::move(by_id)) {}

    void close_window(WindowId window) override {
        if (window != ProgramHost::kMainWindow) return;
        if (QWidget* w = window_()) w->close();
    }
    void scroll_to(std::string_view id, float relative_x, float relative_y) override {
        auto* area = qobject_cast<QScrollArea*>(by_id_(id));
        if (!area) return;
        // The content of the last render may not be laid out yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Gives the content its full size first, since the ranges of the scroll bars, of which the
        // positions below are fractions, follow from it.
        if (area->widget()) area->widget()->adjustSize();
        auto place = [](QScrollBar* bar, float relative) {
            if (!bar) return;
            const float r = std::clamp(relative, 0.0f, 1.0f);
            // Maps the fraction onto the range of the bar: with a range of 0 to 400, 0.25 scrolls
            // to 100 and 1.5 is clamped to 1 and scrolls to 400. Content that fits has an empty
            // range and stays where it is.
            bar->setValue(bar->minimum() + static_cast<int>(std::lround((bar->maximum() - bar->minimum()) * r)));
        };
        place(area->horizontalScrollBar(), relative_x);
        place(area->verticalScrollBar(), relative_y);
    }

    void focus(std::string_view id) override {
        if (QWidget* w = by_id_(id)) w->setFocus(Qt::OtherFocusReason);
    }
    void move_cursor_to_end(std::string_view id) override {
        QWidget* w = by_id_(id);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // false moves the cursor without selecting the text it passes.
            edit->end(false);
        } else if (auto* editor = qobject_cast<QsciScintilla*>(w)) {
            editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        }
    }

    std::optional<std::string> read_clipboard() override {
        auto* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return std::nullopt;
        // A clipboard that holds no text gives an empty string; nullopt is kept for the case
        // without a clipboard.
        return to_utf8(clipboard->text());
    }
    void write_clipboard(std::string_view text) override {
        auto* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return;
        // The limit is 1,048,576 bytes, counted in UTF-8; a text of exactly that size already
        // takes the path below.
        if (text.size() < kLargeClipboardText) {
            clipboard->setText(to_qstring(text));
            return;
        }
        // A large text (a whole response body) is kept as its UTF-8 bytes,
        // half the size of the text's UTF-16 form, and made into text only
        // when it is pasted; the copies made on the way go back at once.
        auto* data = new QMimeData();
        data->setData(QStringLiteral("text/plain"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        // The clipboard takes ownership of data, so it is not deleted here.
        clipboard->setMimeData(data);
        release_free_memory();
    }
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_open_file(FileDialogOptions options) override {
        return pick(false, std::move(options));
    }
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_save_file(FileDialogOptions options) override {
        return pick(true, std::move(options));
    }

private:
    // Suspends the calling coroutine while the dialog is open. The dialog is made and shown on the
    // Qt thread through the poster, and its answer is posted back to the caller's executor, so no
    // thread blocks and the coroutine does not continue on the Qt thread. An empty answer means
    // the dialog was cancelled.
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick(bool save, FileDialogOptions options) {
        namespace asio = boost::asio;
        using Answer = std::optional<std::filesystem::path>;
        // Copied so that the closures below hold the functions themselves and not a pointer to
        // this platform.
        auto post = post_;
        auto window = window_;
        auto initiate = [post, window, save, options](auto handler) {
            // The completion handler can only be moved, while std::function needs closures that
            // can be copied; the shared pointer bridges the two.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            post([shared, window, save, options] {
                auto* dialog = new QFileDialog(window());
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
                dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
                if (options.filter) dialog->setNameFilter(filter_text(options.filter));
                // setNameFilters replaces the filter set just before, so the list wins when both
                // are given.
                if (!options.filters.empty()) {
                    QStringList filters;
                    for (const auto& f : options.filters) filters << filter_text(f);
                    dialog->setNameFilters(filters);
                }
                if (save && !options.default_name.empty()) dialog->selectFile(to_qstring(options.default_name));
                // finished is emitted for acceptance and for cancelling alike, so the coroutine is
                // resumed either way. The chosen files are read here because the dialog deletes
                // itself after closing.
                QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
                    Answer answer;
                    const auto files = dialog->selectedFiles();
                    if (result == QDialog::Accepted && !files.isEmpty())
                        answer = std::filesystem::path(to_utf8(files.front()));
                    // Calling the handler directly would resume the coroutine on the Qt thread.
                    auto ex = asio::get_associated_executor(*shared);
                    asio::post(ex, [shared, answer] { (*shared)(answer); });
                });
                // open returns at once, unlike exec, which would run a nested event loop inside
                // this posted call.
                dialog->open();
            });
        };
        co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Answer)>(std::move(initiate),
                                                                                            asio::use_awaitable);
    }

    MainThreadPost post_;
    std::function<QWidget*()> window_;
    std::function<QWidget*(std::string_view)> by_id_;
};

// Every wanted modifier must be held, and further ones are ignored: Ctrl+Shift satisfies a wish
// for Ctrl, Shift alone does not, and a wish for none is met by anything.
bool holds(const KeyModifiers& held, const KeyModifiers& wanted) {
    return (held.ctrl || !wanted.ctrl) && (held.shift || !wanted.shift) && (held.alt || !wanted.alt) &&
           (held.logo || !wanted.logo);
}

// Whether the widget, or the scroll area whose viewport it is, takes typed
// text: there the window's keys keep their editing meaning.
bool edits_text(QWidget* widget) {
    // Looks at two widgets at most, the given one and then its parent. The first of a known kind
    // decides, so a read-only editor gives false and the window's keys work there.
    for (QWidget* w = widget; w; w = w == widget ? w->parentWidget() : nullptr) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
        if (auto* e = qobject_cast<QsciScintilla*>(w)) return !e->isReadOnly();
        if (auto* e = qobject_cast<QTextEdit*>(w)) return !e->isReadOnly();
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return !e->isReadOnly();
        if (auto* e = qobject_cast<QAbstractSpinBox*>(w)) return !e->isReadOnly();
        if (auto* e = qobject_cast<QComboBox*>(w)) return e->isEditable();
    }
    return false;
}

// Sees every key event before delivery and once more for each parent it
// propagates to: one that reaches the window was consumed by no widget.
// The window's own keys go to the window first, unless text is edited.
class KeyWatch : public QObject {
public:
    // The sink comes as a pointer because the host installs the function later and may replace it;
    // each report reads the current one.
    KeyWatch(QWidget* window, std::function<void(const WindowEvent&)>* sink, std::vector<KeyPress> window_keys)
        : window_(window), sink_(sink), window_keys_(std::move(window_keys)) {}

    // Tells consumed keys from free ones by following an event up its chain of parents. A letter
    // typed in a field gets id 1, goes no further, and the timer finds 1 still open and reports it
    // as captured. A key that a button ignores climbs to the window, where its id is removed and
    // it is reported as not captured; the timer then finds nothing and stays silent.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        // Receivers that are not widgets, and widgets of other windows such as dialogs, are left
        // alone.
        if (!widget || widget->window() != window_) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The same event handed on to the parent of its last receiver
        // continues; anything else is a new key event (events may reuse an
        // address).
        const bool continues = current_.event == event && current_.receiver &&
                               widget == current_.receiver->parentWidget();
        if (widget == window_) {
            // Removing the id keeps the queued report below from sending the same key a second
            // time. When the window itself has the focus the event starts here and there is no id
            // to remove.
            if (continues) open_.erase(current_.id);
            report(*key, false);
            current_ = {};
            return false;
        }
        if (continues) {
            current_.receiver = widget;
            return false;
        }
        // Only the press is taken before the widget sees it; a release follows the ordinary route.
        // Returning true stops delivery, so a button or tree does not act on the key as well.
        if (type == QEvent::KeyPress && is_window_key(key_press_of(*key)) && !edits_text(widget)) {
            report(*key, false);
            current_ = {};
            return true;
        }
        current_ = Current{event, widget, ++counter_};
        open_.insert(counter_);
        // Made now, because the Qt event no longer exists when the timer fires.
        const WindowEvent e = make(*key, true);
        // The zero timer runs from the event loop after this delivery, when the event has climbed
        // as far as it will. With this as its context it cannot fire after the watch is gone.
        QTimer::singleShot(0, this, [this, id = counter_, e] {
            // Not seen at the window: a widget consumed it.
            if (open_.erase(id) == 0) return;
            if (*sink_) (*sink_)(e);
        });
        return false;
    }

private:
    // The named key and the text must both be equal, while modifiers go through holds and may
    // include more than asked for.
    bool is_window_key(const KeyPress& key) const {
        return std::any_of(window_keys_.begin(), window_keys_.end(), [&](const KeyPress& k) {
            return k.named == key.named && k.text == key.text && holds(key.modifiers, k.modifiers);
        });
    }
    WindowEvent make(const QKeyEvent& key, bool captured) const {
        WindowEvent e;
        e.kind = key.type() == QEvent::KeyPress ? WindowEvent::Kind::KeyPressed : WindowEvent::Kind::KeyReleased;
        e.key = key_press_of(key);
        e.captured = captured;
        e.window = ProgramHost::kMainWindow;
        return e;
    }
    void report(const QKeyEvent& key, bool captured) {
        if (*sink_) (*sink_)(make(key, captured));
    }

    struct Current {
        // Compared as an address and not followed, since the event may already be gone.
        QEvent* event = nullptr;
        // Cleared when the widget goes: a key event may remove its receiver.
        QPointer<QWidget> receiver;
        std::uint64_t id = 0;
    };
    QWidget* window_;
    std::function<void(const WindowEvent&)>* sink_;
    std::vector<KeyPress> window_keys_;
    Current current_;
    std::uint64_t counter_ = 0;
    std::set<std::uint64_t> open_;  // key events not seen at the window yet
};

// The main window: reports its opening, resizing and close requests.
class MainWindow : public QWidget {
public:
    // Points at the host's event_sink; both the pointer and the function behind it may be empty,
    // and send checks the two.
    std::function<void(const WindowEvent&)>* sink = nullptr;

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // A window is shown again after being hidden, and Opened is to be sent for the first time
        // only.
        if (opened_) return;
        opened_ = true;
        // Sent from the event loop, once the handling of the show event has returned.
        QTimer::singleShot(0, this, [this] { send(WindowEvent::Kind::Opened); });
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // Sizes set before the first show, such as the one from the settings, are not reported.
        if (opened_) send(WindowEvent::Kind::Resized);
    }
    void closeEvent(QCloseEvent* e) override {
        // The sink runs while the window is still open, but its answer cannot hold the window
        // back.
        send(WindowEvent::Kind::CloseRequested);
        e->accept();  // the window closes at once
    }

private:
    void send(WindowEvent::Kind kind) {
        if (!sink || !*sink) return;
        WindowEvent e;
        e.kind = kind;
        e.window = ProgramHost::kMainWindow;
        e.size = Size{static_cast<float>(width()), static_cast<float>(height())};
        (*sink)(e);
    }
    bool opened_ = false;
};

// PortableText reads names such as Ctrl+Shift+K in the same way whatever the language of the
// system.
QKeySequence accelerator(const std::string& text) { return QKeySequence(to_qstring(text), QKeySequence::PortableText); }

// Calls the slot by name, so one function serves line edits and editors of unrelated classes; a
// widget without such a slot is left as it is.
void call_on_focus(const char* slot) {
    if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
}

}  // namespace

void apply_theme_palette(bool dark_mode) {
    const AppPalette& p = dark_mode ? dark_palette() : light_palette();
    QPalette pal;
    // This form of setColor sets the role for the active, inactive and disabled groups together.
    auto set = [&](QPalette::ColorRole role, const Color& c) { pal.setColor(role, to_qcolor(c)); };
    set(QPalette::Window, p.background);
    set(QPalette::WindowText, p.text);
    set(QPalette::Base, p.surface);
    set(QPalette::AlternateBase, p.surface_raised);
    set(QPalette::Text, p.text);
    set(QPalette::Button, p.surface);
    set(QPalette::ButtonText, p.text);
    set(QPalette::BrightText, kWhite);
    set(QPalette::Highlight, p.primary);
    set(QPalette::HighlightedText, kWhite);
    set(QPalette::PlaceholderText, p.text_muted);
    set(QPalette::ToolTipBase, p.surface);
    set(QPalette::ToolTipText, p.text);
    set(QPalette::Link, p.info);
    set(QPalette::Light, p.surface_hover);
    set(QPalette::Midlight, p.surface_raised);
    set(QPalette::Mid, p.border);
    set(QPalette::Dark, p.border_strong);
    set(QPalette::Shadow, kBlack);
    // Must follow the calls above, which would otherwise overwrite the disabled colours with the
    // normal ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, to_qcolor(p.text_disabled));
    QApplication::setPalette(pal);
    // Tooltips keep a palette of their own, which the application's does not replace.
    QToolTip::setPalette(pal);
}

struct ProgramHost::Impl {
    WindowSettings settings;
    // Declared ahead of the Qt objects below: members are destroyed in reverse order, so the
    // application outlives them.
    std::unique_ptr<QApplication> app;  // when the host made it
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    // Target of the queued calls, which run on the thread this object was made on. Deleting it
    // discards calls still waiting.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    // Deleted by the host's destructor; content and menu_bar are its children and go with it.
    MainWindow* window = nullptr;
    QWidget* content = nullptr;
    QMenuBar* menu_bar = nullptr;
    // The command items of the menu bar, by id, and the ids now off.
    std::vector<std::pair<std::string, QAction*>> menu_actions;
    std::vector<std::string> disabled_menu_items;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<QtPlatform> platform;
    std::unique_ptr<KeyWatch> keys;
    std::function<void(const WindowEvent&)> event_sink;
    std::function<void()> render_request;
    // True while a call is queued that will run render_request.
    bool render_posted = false;
    // Empty until the first render, so that one applies a palette whichever theme it asks for.
    std::optional<bool> dark;
    std::string title;
};

ProgramHost::ProgramHost(int& argc, char** argv, WindowSettings settings) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.settings = std::move(settings);
    // An application that already exists is used and left alone afterwards. Otherwise it must be
    // made before the fonts and widgets below, and argc and argv must stay valid as long as it
    // lives, which is why argc comes by reference.
    if (!QApplication::instance()) d.app = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const auto& bytes : d.settings.fonts) {
        const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        // A negative id means the data was not accepted as a font; the window starts without it.
        if (QFontDatabase::addApplicationFontFromData(data) < 0) LOG_ERROR("Failed to register a font of {} bytes", bytes.size());
    }
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(d.settings.default_text_size));
    font.setStyleStrategy(d.settings.antialiasing ? QFont::PreferAntialias : QFont::NoAntialias);
    QApplication::setFont(font);

    d.mailbox->target = d.receiver.get();
    d.window = new MainWindow();
    // The address stays good because Impl lives on the heap, and the function itself is set later
    // by set_window_event_sink.
    d.window->sink = &d.event_sink;
    d.window->setWindowTitle(to_qstring(d.settings.title));
    d.title = d.settings.title;
    auto* layout = new QVBoxLayout(d.window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    d.content = new QWidget(d.window);
    layout->addWidget(d.content);
    d.renderer = std::make_unique<Renderer>(d.content, d.settings.default_text_size);
    d.window->resize(static_cast<int>(d.settings.size.width), static_cast<int>(d.settings.size.height));
    if (d.settings.min_size)
        d.window->setMinimumSize(static_cast<int>(d.settings.min_size->width), static_cast<int>(d.settings.min_size->height));
    // Freezes the size reached so far, so it has to come after the size and the minimum are set.
    if (!d.settings.resizable) d.window->setFixedSize(d.window->size());
    // The window is held by a pointer that turns null when it is deleted, and the lookup by id
    // tests the renderer, which the destructor resets before the platform goes.
    d.platform = std::make_unique<QtPlatform>(
        poster(), [w = QPointer<QWidget>(d.window)] { return w.data(); },
        [this](std::string_view id) -> QWidget* { return impl_->renderer ? impl_->renderer->widget_by_id(id) : nullptr; });
    d.keys = std::make_unique<KeyWatch>(d.window, &d.event_sink, d.settings.window_keys);
    // Installed on the application rather than the window, to see each key at its first receiver
    // and again at each parent.
    QApplication::instance()->installEventFilter(d.keys.get());
}

ProgramHost::~ProgramHost() {
    Impl& d = *impl_;
    {
        // Waits for a post in progress, and makes later ones do nothing before the receiver is
        // deleted.
        std::lock_guard lock(d.mailbox->mutex);
        d.mailbox->target = nullptr;
    }
    // An application the host did not make may already be gone.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(d.keys.get());
    // The renderer draws into a child of the window, so it goes first.
    d.renderer.reset();
    delete d.window;
    d.receiver.reset();
}

void ProgramHost::set_message_sink(std::function<void(AnyMsg)> sink) { impl_->renderer->set_message_sink(std::move(sink)); }
// The key watch and the window read this function through a pointer, so a new sink takes effect
// with the next event.
void ProgramHost::set_window_event_sink(std::function<void(const WindowEvent&)> sink) { impl_->event_sink = std::move(sink); }

void ProgramHost::render(const NodePtr& root, bool dark_mode, std::string_view title) {
    Impl& d = *impl_;
    // An empty dark differs from both values. The palette changes before the tree is drawn, so
    // widgets made by this render start out with the right one.
    if (d.dark != dark_mode) {
        apply_theme_palette(dark_mode);
        // Qt hands the new palette to the widgets one by one in no set
        // order, and some kept the previous theme's (the texts of a
        // Timeline shown in the dark theme stayed near white on the light
        // page): each widget resolves it again from its parent, parents
        // first (findChildren lists a parent before its descendants).
        for (QWidget* w : d.window->findChildren<QWidget*>()) w->setPalette(w->palette());
        d.dark = dark_mode;
    }
    if (d.title != title) {
        d.window->setWindowTitle(to_qstring(title));
        d.title = std::string(title);
    }
    d.renderer->render(root, Theme::of(dark_mode));
}

// Merges requests: three made before the event loop turns lead to one call, which runs the last f
// given. The flag and the function have no lock, so the call belongs on the Qt thread.
void ProgramHost::request_render(std::function<void()> f) {
    Impl& d = *impl_;
    d.render_request = std::move(f);
    if (d.render_posted) return;
    d.render_posted = true;
    QMetaObject::invokeMethod(
        d.receiver.get(),
        [this] {
            Impl& i = *impl_;
            // Cleared before the callback runs, so that a request made from inside it queues
            // another call instead of being lost.
            i.render_posted = false;
            if (auto f = std::move(i.render_request)) f();
        },
        Qt::QueuedConnection);
}

MainThreadPost ProgramHost::poster() const { return poster_of(impl_->mailbox); }

void ProgramHost::set_menu_bar(const MenuBar& bar) {
    Impl& d = *impl_;
    if (!d.menu_bar) {
        d.menu_bar = new QMenuBar(d.window);
        static_cast<QVBoxLayout*>(d.window->layout())->setMenuBar(d.menu_bar);
    }
    d.menu_bar->clear();
    d.menu_actions.clear();
    // The new actions start enabled, so the remembered list must be empty too; otherwise an
    // unchanged list would be skipped and its items left on.
    d.disabled_menu_items.clear();
    // Calls itself for submenus, to any depth. A std::function is used because a lambda held by
    // auto could not name itself.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* menu, const std::vector<MenuItem>& items) {
        for (const auto& item : items) {
            switch (item.kind) {
                case MenuItem::Kind::Separator: menu->addSeparator(); break;
                case MenuItem::Kind::Submenu: fill(menu->addMenu(to_qstring(item.label)), item.items); break;
                case MenuItem::Kind::Command: {
                    QAction* action = menu->addAction(to_qstring(item.label));
                    if (!item.accelerator.empty()) action->setShortcut(accelerator(item.accelerator));
                    // The id is copied into the closure, which passes on only that; turning it
                    // into a message happens elsewhere.
                    QObject::connect(action, &QAction::triggered, [id = item.id] { MenuEvents::instance().push(id); });
                    d.menu_actions.emplace_back(item.id, action);
                    break;
                }
                case MenuItem::Kind::Predefined: {
                    const char* slot = nullptr;
                    QString label;
                    QKeySequence keys;
                    switch (item.predefined) {
                        case PredefinedItem::Cut: slot = "cut"; label = QObject::tr("Cut"); keys = QKeySequence::Cut; break;
                        case PredefinedItem::Copy: slot = "copy"; label = QObject::tr("Copy"); keys = QKeySequence::Copy; break;
                        case PredefinedItem::Paste: slot = "paste"; label = QObject::tr("Paste"); keys = QKeySequence::Paste; break;
                        case PredefinedItem::SelectAll: slot = "selectAll"; label = QObject::tr("Select All"); keys = QKeySequence::SelectAll; break;
                        case PredefinedItem::Services: break;  // no such menu on this platform
                    }
                    // No slot was chosen, as for Services, so the item is left out of the menu.
                    if (!slot) break;
                    QAction* action = menu->addAction(label);
                    action->setShortcut(keys);
                    action->setShortcutContext(Qt::WidgetShortcut);  // the focused widget handles the keys itself
                    QObject::connect(action, &QAction::triggered, [slot, id = item.id] {
                        // The edit is done on the widget with the focus before the event is passed
                        // on.
                        call_on_focus(slot);
                        MenuEvents::instance().push(id);
                    });
                    break;
                }
            }
        }
    };
    // Top entries are all taken as submenus: only their label and items are used.
    for (const auto& top : bar.menus) fill(d.menu_bar->addMenu(to_qstring(top.label)), top.items);
}

void ProgramHost::set_disabled_menu_items(const std::vector<std::string>& ids) {
    Impl& d = *impl_;
    // The lists are compared in order; the same ids in another order only cost a repeat of the
    // loop.
    if (ids == d.disabled_menu_items) return;
    d.disabled_menu_items = ids;
    // Sets each command either way, so one that has left the list comes on again. Ids that name no
    // command have no effect.
    for (auto& [id, action] : d.menu_actions)
        action->setEnabled(std::find(ids.begin(), ids.end(), id) == ids.end());
}

Platform& ProgramHost::platform() { return *impl_->platform; }

void ProgramHost::show() {
    Impl& d = *impl_;
    if (d.settings.centered) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = d.window->frameGeometry();
            // The available area leaves out panels and docks. On one of 1920 x 1040 at the origin,
            // a frame of 1024 x 768 is placed at (448, 136).
            frame.moveCenter(screen->availableGeometry().center());
            d.window->move(frame.topLeft());
        }
    }
    d.window->show();
}

int ProgramHost::exec() { return QApplication::exec(); }
void ProgramHost::close() { impl_->window->close(); }

void ProgramHost::process_events() {
    // Handling one round may queue more, such as a zero timer that deletes widgets, so three
    // rounds are run. Deferred deletions are sent by name because processEvents can leave them for
    // the outer loop. It does not wait for events still to come.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The host keeps ownership; the pointer is good until the host is destroyed.
QWidget* ProgramHost::window() const { return impl_->window; }
Renderer& ProgramHost::renderer() { return *impl_->renderer; }

}  // namespace corvane_client::ui::qt

/*
 * Drives a small message-based program in a real Qt window and checks what reaches its state.
 * Widget handlers, tasks and subscriptions produce a Msg, update applies it to State, and view and
 * subscription are derived from that State. The tests act on the actual Qt widgets or dispatch a
 * message, then poll with wait_for, because results only land while events are being processed on
 * the test's thread. Each test gets a fresh program and State from the fixture, while the menu
 * channel and the clipboard are shared by the whole process.
 */
#include <future>
#include <string>
#include <thread>
#include <variant>

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "qt_fixture.hpp"
#include "ui/theme/styles.hpp"

namespace asio = boost::asio;
namespace ui = corvane_client::ui;
using corvane_test::QtTest;
using namespace std::chrono_literals;

namespace {

struct Start {};
struct Got { std::string what; };
struct Tick {};
struct StopTicking {};
struct Key { ui::toolkit::WindowEvent event; };
struct Scrolled { float offset; };
// Lets the text input have an on_input handler, which must return a message; update matches no
// case for it and leaves the state as it was.
struct Noop {};
using Msg = std::variant<Start, Got, Tick, StopTicking, Key, Scrolled, Noop>;

struct State {
    std::vector<std::string> log;
    bool all_on_main_thread = true;
    // Taken from the thread that builds the State, so update's check means "the same thread that
    // made the initial state".
    std::thread::id main = std::this_thread::get_id();
    bool ticking = true;
    int ticks = 0;
    std::vector<ui::toolkit::WindowEvent> events;
    // Starts outside the range of real offsets, so a value of 40 can only have come from a
    // Scrolled message.
    float scrolled = -1;
    ui::toolkit::ImageHandle image;
};

// The text is taken by value so that the coroutine frame owns it; a reference could dangle once
// the timer wait suspends. The wait also makes the result arrive after a real suspension instead
// of at once.
asio::awaitable<Msg> later(std::string what) {
    asio::steady_timer timer(co_await asio::this_coro::executor, 5ms);
    co_await timer.async_wait(asio::use_awaitable);
    Msg m = Got{std::move(what)};
    co_return m;
}

ui::toolkit::Task<Msg> update(State& s, Msg m) {
    // Once false this stays false, so a single message handled on another thread fails the check
    // however many correct ones follow.
    s.all_on_main_thread = s.all_on_main_thread && std::this_thread::get_id() == s.main;
    // Both tasks are started together and each answers with its own Got, in no fixed order.
    if (std::holds_alternative<Start>(m))
        return ui::toolkit::Task<Msg>::batch({ui::toolkit::Task<Msg>::perform([] { return later("coroutine"); }),
                                     ui::toolkit::Task<Msg>::blocking([] { return Msg{Got{"job"}}; })});
    if (auto* g = std::get_if<Got>(&m)) s.log.push_back(g->what);
    if (std::holds_alternative<Tick>(m)) ++s.ticks;
    if (std::holds_alternative<StopTicking>(m)) s.ticking = false;
    if (auto* k = std::get_if<Key>(&m)) s.events.push_back(k->event);
    if (auto* sc = std::get_if<Scrolled>(&m)) s.scrolled = sc->offset;
    return ui::toolkit::Task<Msg>::none();
}

using w = ui::toolkit::Widgets<Msg>;

ui::toolkit::Element<Msg> view(const State& s) {
    auto lines = w::column();
    // Sixty lines are far taller than the 100 pixel scroll area below, which gives the scroll bar
    // the range that the scroll test needs.
    for (int i = 0; i < 60; ++i) lines.push(w::text("line " + std::to_string(i)));
    return w::column({
        w::text_input("Field", "").on_input([](std::string) { return Msg{Noop{}}; }).id("field"),
        w::button("Go").on_press(Msg{Start{}}),
        w::responsive([](ui::toolkit::Size size) -> ui::toolkit::Element<Msg> {
            // The tests resize the window to 700 and then 1000 pixels, on either side of this
            // limit: 700 gives "narrow", 1000 gives "wide".
            return w::text(size.width < 820 ? "narrow" : "wide").id("width-label");
        }).height(ui::toolkit::px(30)),
        w::image(s.image).id("picture"),
        w::scrollable(lines).on_scroll([](const ui::toolkit::Viewport& v) { return Msg{Scrolled{v.offset_y}}; })
            .id("lines").height(ui::toolkit::px(100)).width(ui::toolkit::Fill),
    });
}

// Derived from the state: "keys" is always declared, "tick" only while ticking is true.
// StopTicking ends the stream simply by leaving it out of the next result.
ui::toolkit::Subscription<Msg> subscription(const State& s) {
    std::vector<ui::toolkit::Subscription<Msg>> subs;
    subs.push_back(ui::toolkit::Subscription<Msg>::on_window_event("keys", [](const ui::toolkit::WindowEvent& e) -> std::optional<Msg> {
        // Returning nullopt sends no message. A key click is a press and a release, so letting
        // releases through could count one click twice in the tests that count events.
        if (e.kind == ui::toolkit::WindowEvent::Kind::KeyReleased || e.kind == ui::toolkit::WindowEvent::Kind::Resized) return std::nullopt;
        return Msg{Key{e}};
    }));
    if (s.ticking)
        subs.push_back(ui::toolkit::Subscription<Msg>::run("tick", "", [](ui::toolkit::Emitter<Msg> emit) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            // The loop has no exit of its own and runs until its subscription is dropped. The
            // timer is armed again only after emit has completed, so one tick is handed over
            // before the next wait begins.
            for (;;) {
                timer.expires_after(3ms);
                co_await timer.async_wait(asio::use_awaitable);
                Msg tick = Tick{};
                co_await emit(std::move(tick));
            }
        }));
    return ui::toolkit::Subscription<Msg>::batch(std::move(subs));
}

// Encodes a 12 by 8 image in memory; the picture test expects exactly this size back from the
// label.
QByteArray png_bytes() {
    QImage image(12, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QApplication keeps using argc and argv for its whole life, so they have static storage. The name
// is a writable array because argv holds char*, and the list ends with a null pointer.
int argc_ = 1;
char arg0_[] = "test_ui_qt";
char* argv_[] = {arg0_, nullptr};

// The demo window's settings, with Ctrl+Left as a key of the window.
ui::toolkit::WindowSettings program_settings() {
    auto settings = corvane_test::demo_settings();
    ui::toolkit::KeyPress ctrl_left;
    ctrl_left.named = ui::toolkit::NamedKey::ArrowLeft;
    ctrl_left.modifiers.ctrl = true;
    settings.window_keys.push_back(ctrl_left);
    return settings;
}

class ProgramTest : public QtTest {
protected:
    ProgramTest()
        : program_(argc_, argv_, runtime(),
                   {program_settings(),
                    [] {
                        State s;
                        const auto bytes = png_bytes();
                        // The handle is made once with the initial state, so each call of view
                        // passes on the same image.
                        s.image = ui::toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                        return std::pair{std::move(s), ui::toolkit::Task<Msg>::none()};
                    },
                    update, view, subscription, {}, {}}) {
        // The window is shown and its events processed before a test body runs, since tests look
        // up widgets straight away.
        program_.host().show();
        settle();
    }

    void settle() { program_.host().process_events(); }
    template <class Pred>
    bool wait_for(Pred done) {
        // Gives up after 400 rounds of 5 ms, about two seconds plus the time spent on events. The
        // sleep lets other threads progress, and the final call of done() counts a condition met
        // in the last round. The predicate runs many times, so it must be repeatable.
        for (int i = 0; i < 400 && !done(); ++i) {
            settle();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    // The live state, not a copy: tests clear its event list directly, without going through
    // update.
    State& state() { return program_.state(); }
    template <class W>
    W* by_id(const char* id) {
        // Ids given in view are found as Qt object names. The result is null if no widget of class
        // W has that name.
        return program_.host().window()->findChild<W*>(QString::fromLatin1(id));
    }

    ui::qt::Program<State, Msg> program_;
};

}  // namespace

TEST_F(ProgramTest, TaskResultsAndSubscriptionMessagesReachUpdateOnTheMainThread) {
    QAbstractButton* go = nullptr;
    for (auto* b : program_.host().window()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == "Go") go = b;
    ASSERT_NE(go, nullptr);
    QTest::mouseClick(go, Qt::LeftButton);
    // Three ticks show that the stream repeats, rather than delivering one message.
    ASSERT_TRUE(wait_for([&] { return state().log.size() == 2 && state().ticks >= 3; }));
    // The coroutine and the job race each other, so the log is sorted before it is compared.
    std::sort(state().log.begin(), state().log.end());
    EXPECT_EQ(state().log, (std::vector<std::string>{"coroutine", "job"}));
    EXPECT_TRUE(state().all_on_main_thread);

    program_.dispatch(Msg{StopTicking{}});
    settle();
    const int ticks = state().ticks;
    // Long enough for about ten 3 ms periods, so a stream still running would raise the count.
    std::this_thread::sleep_for(30ms);
    settle();
    EXPECT_EQ(state().ticks, ticks);  // the stream stopped with its declaration
}

TEST_F(ProgramTest, WindowEventsTellWhetherAWidgetConsumedTheKey) {
    // Waits for the opening event first, so that it cannot arrive after the list is cleared below.
    ASSERT_TRUE(wait_for([&] {
        return std::any_of(state().events.begin(), state().events.end(),
                           [](const ui::toolkit::WindowEvent& e) { return e.kind == ui::toolkit::WindowEvent::Kind::Opened; });
    }));
    auto* field = by_id<QLineEdit>("field");
    field->setFocus();
    state().events.clear();
    QTest::keyClick(field, Qt::Key_A);                        // typed into the input
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);   // nothing in the input uses it
    // A consumed key is reported once the widget had it, after the others.
    ASSERT_TRUE(wait_for([&] {
        return std::any_of(state().events.begin(), state().events.end(),
                           [](const ui::toolkit::WindowEvent& e) { return e.key.text == "a"; });
    }));
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& e : state().events) seen.emplace_back(e.key.text, e.captured);
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, bool>{"a", true}), seen.end());
    // Ctrl+N is looked up by the letter "n"; the control key is reported apart from it, in the
    // modifiers.
    const auto ctrl_n = std::find_if(state().events.begin(), state().events.end(),
                                     [](const ui::toolkit::WindowEvent& e) { return e.key.text == "n"; });
    ASSERT_NE(ctrl_n, state().events.end());
    EXPECT_FALSE(ctrl_n->captured);
    EXPECT_TRUE(ctrl_n->key.modifiers.ctrl);
    EXPECT_EQ(ctrl_n->window, ui::qt::ProgramHost::kMainWindow);
}

// A key of the window reaches it first from a button (which would move
// the focus with it) and also with Shift held; in a field it keeps its
// editing meaning (a word back) and is reported as consumed.
TEST_F(ProgramTest, WindowKeysReachTheWindowUnlessTextIsEdited) {
    ASSERT_TRUE(wait_for([&] { return !state().events.empty(); }));
    QAbstractButton* go = nullptr;
    for (auto* b : program_.host().window()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == "Go") go = b;
    ASSERT_NE(go, nullptr);
    go->setFocus();
    state().events.clear();
    // The arrows' events (the modifiers' own presses come too).
    auto arrows = [&] {
        // Copies the matching events, so the result stays valid while later messages extend the
        // state's list.
        std::vector<ui::toolkit::WindowEvent> out;
        for (const auto& e : state().events)
            if (e.key.named == ui::toolkit::NamedKey::ArrowLeft) out.push_back(e);
        return out;
    };
    QTest::keyClick(go, Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(go, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(wait_for([&] { return arrows().size() == 2; }));
    for (const auto& e : arrows()) EXPECT_FALSE(e.captured);
    EXPECT_TRUE(go->hasFocus()) << "the button moved the focus with the key";

    auto* field = by_id<QLineEdit>("field");
    field->setFocus();
    field->setText("two words");
    field->end(false);
    state().events.clear();
    QTest::keyClick(field, Qt::Key_Left, Qt::ControlModifier);
    // The cursor starts at 9, the end of "two words", and one word back puts it before "words", at
    // 4.
    EXPECT_EQ(field->cursorPosition(), 4);  // before the next render gives the field its text again
    ASSERT_TRUE(wait_for([&] { return arrows().size() == 1; }));
    EXPECT_TRUE(arrows().front().captured);
}

TEST_F(ProgramTest, ResponsiveRegionsImagesAndScrollNotifications) {
    program_.host().window()->resize(700, 600);
    // The label is looked up again in each poll, and checked for null here, so the test does not
    // rely on one widget object surviving the resize.
    ASSERT_TRUE(wait_for([&] { return by_id<QLabel>("width-label") && by_id<QLabel>("width-label")->text() == "narrow"; }));
    program_.host().window()->resize(1000, 600);
    ASSERT_TRUE(wait_for([&] { return by_id<QLabel>("width-label")->text() == "wide"; }));

    auto* picture = by_id<QLabel>("picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().size(), QSize(12, 8));

    auto* lines = by_id<QScrollArea>("lines");
    ASSERT_NE(lines, nullptr);
    // Setting the value emits the scroll bar's change signal, so the offset reaches update through
    // on_scroll as it would for a user.
    lines->verticalScrollBar()->setValue(40);
    ASSERT_TRUE(wait_for([&] { return state().scrolled == 40; }));
    program_.render_now();
    EXPECT_EQ(lines->verticalScrollBar()->value(), 40);  // kept across redraws
}

TEST_F(ProgramTest, MenuActivationsGoToTheProcessWideChannel) {
    // The channel outlives a single test, so entries left by an earlier one would be received
    // first below.
    ui::toolkit::MenuEvents::instance().clear();
    program_.host().set_menu_bar(ui::toolkit::MenuBar{{
        ui::toolkit::MenuItem::submenu("File", {ui::toolkit::MenuItem::command("new_tab", "New Tab", "Ctrl+T"), ui::toolkit::MenuItem::separator(),
                                       ui::toolkit::MenuItem::submenu("Import", {ui::toolkit::MenuItem::command("import_curl", "Import cURL...")})}),
        ui::toolkit::MenuItem::submenu("Edit", {ui::toolkit::MenuItem::predefined_item(ui::toolkit::PredefinedItem::Copy),
                                       ui::toolkit::MenuItem::predefined_item(ui::toolkit::PredefinedItem::Services)}),
    }});
    auto* bar = program_.host().window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    QAction* new_tab = nullptr;
    QAction* copy = nullptr;
    // The search is recursive, so it also finds actions inside the submenus and not just the two
    // titles on the bar.
    for (auto* a : bar->findChildren<QAction*>()) {
        if (a->text() == "New Tab") new_tab = a;
        if (a->text() == "Copy") copy = a;
    }
    ASSERT_NE(new_tab, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(new_tab->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    new_tab->trigger();
    copy->trigger();
    // Activations come out in the order they were triggered: a command as its own id, a predefined
    // item with a "predefined:" prefix. The third read shows that neither was reported twice.
    EXPECT_EQ(ui::toolkit::MenuEvents::instance().try_receive(), "new_tab");
    EXPECT_EQ(ui::toolkit::MenuEvents::instance().try_receive(), "predefined:copy");
    EXPECT_FALSE(ui::toolkit::MenuEvents::instance().try_receive().has_value());
}

TEST_F(ProgramTest, FileDialogAnswersTheCoroutineAndClipboardKeepsText) {
    ui::toolkit::Platform& platform = program_.host().platform();
    platform.write_clipboard("copied text");
    EXPECT_EQ(platform.read_clipboard(), "copied text");
    // A whole large body, with characters beyond ASCII, pastes back unchanged.
    std::string body;
    while (body.size() < (3u << 20)) body += "{\"name\": \"caf\u00e9 \u2603\"},\n";
    platform.write_clipboard(body);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of over 3 MiB each.
    EXPECT_TRUE(platform.read_clipboard() == body);
    // The length is passed in bytes, which is more than the number of characters here: in UTF-8
    // the accented letter takes two bytes and the snowman three.
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == QString::fromUtf8(body.data(), qsizetype(body.size())));

    std::promise<std::optional<std::filesystem::path>> answer;
    auto future = answer.get_future();
    ui::toolkit::FileDialogOptions options{ui::toolkit::FileFilter{"JSON", {"json"}}, {}, "export.json"};
    // The coroutine holds platform and answer by reference, so both must outlive it; options is
    // copied into it.
    asio::co_spawn(io_, [&platform, &answer, options]() -> asio::awaitable<void> {
        auto path = co_await platform.pick_save_file(options);
        answer.set_value(path);
    }, asio::detached);
    QFileDialog* dialog = nullptr;
    // The dialog is opened by the coroutine's request and the test gets no pointer to it, so it is
    // searched for among the visible top-level windows while events are processed.
    ASSERT_TRUE(wait_for([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->nameFilters(), QStringList{"JSON (*.json)"});
    const auto target = std::filesystem::temp_directory_path() / "corvane-dialog-test.json";
    dialog->setDirectory(QString::fromStdString(target.parent_path().string()));
    // This is the object name of the file name field in Qt's own dialog; a native dialog would
    // have no such child.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "export.json");  // the default name
    name->setText(QString::fromStdString(target.filename().string()));
    // accept is protected in QFileDialog, so it is called by name through the meta-object system.
    QMetaObject::invokeMethod(dialog, "accept");
    // Polls with a zero wait instead of blocking in get(), because this thread must keep
    // processing Qt events for the dialog to finish and the coroutine to be answered.
    ASSERT_TRUE(wait_for([&] { return future.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(future.get(), target);
}

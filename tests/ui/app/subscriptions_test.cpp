// The subscriptions declared from the state: which kinds and identities
// appear, and that the tracker keeps, starts and stops them by identity.
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "ui/recipes/subscriptions.hpp"

namespace app = corvane_client::ui::app;
namespace ui = corvane_client::ui;
namespace http = corvane_client::http_client;
using corvane_test::AppTest;
using namespace std::chrono_literals;

namespace {

// Lists the recipes as "kind/identity" in the order they are declared. A kind with no identity of
// its own ends in a bare slash. Nothing is started here; that is the tracker's work.
std::vector<std::string> declared(const app::AppState& s) {
    std::vector<std::string> out;
    const auto subs = ui::recipes::subscription(s);
    for (const auto& r : subs.recipes()) out.push_back(r.id.kind + "/" + r.id.identity);
    return out;
}

// Replaces the tab's auth as a whole with an OAuth 2.0 config that is ready to poll. The device
// code is a parameter because it becomes part of the subscription's identity.
void make_polling(app::RequestTab& tab, std::string device_code) {
    auto config = app::new_oauth2_config();
    config.auto_polling = true;
    config.device_code = std::move(device_code);
    config.token_url = "http://127.0.0.1:9/token";
    tab.auth = corvane_client::models::Auth::OAuth2{config};
}

}  // namespace

TEST_F(AppTest, EightKindsAreDeclaredByTheirIdentities) {
    auto& s = boot();
    // The base set, present with no connection, stream or server. The comparisons cover order too,
    // so a recipe declared at another place fails them.
    EXPECT_EQ(declared(s), (std::vector<std::string>{"keyboard-shortcuts/", "menu-events/", "window-opened/"}));

    s.ws_connection.events = std::make_shared<corvane_client::ui::app::WsSharedSlot<
        corvane_client::protocols::websocket::WsEventReceiver>>();
    s.ws_connection.connection_number = 3;
    make_polling(s.tabs[0], "dev-1");
    // One running mock server is enough to declare the tick, whose identity does not depend on the
    // server's key.
    s.mock_runs.running_mock_servers[5] = corvane_client::protocols::mock_server::MockServerHandle{};
    s.ai.stream.generation = 7;
    auto [ai_sender, ai_receiver] = corvane_client::ai::providers::make_ai_stream();
    s.ai.stream.holder = std::make_shared<corvane_client::ai::AiStreamHolder>(std::move(ai_receiver));
    // The map key is the tab's index, but the identity is the request id 9. Closing an earlier tab
    // can therefore move the entry without restarting its stream.
    s.response_streams[0] = app::ResponseStreamEntry{
        9, std::make_shared<app::SharedSlot<http::ResponseStreamReceiver>>()};
    // The identity joins the device code and the tab id with a newline, so two tabs holding the
    // same code still poll separately.
    const std::string poll = "oauth2-device-polling/dev-1\n" + std::to_string(s.tabs[0].tab_id);
    EXPECT_EQ(declared(s), (std::vector<std::string>{"websocket-events/3", "keyboard-shortcuts/", poll, "menu-events/",
                                                     "window-opened/", "tick/", "ai-stream/7", "response-stream/9"}));
    // Toasts on screen keep a clock running so that they fade and go.
    app::notify_info(s.notifications, "shown");
    EXPECT_EQ(declared(s).back(), "redraw-clock/");

    // Polling needs auto-polling, a device code and a token URL.
    auto& config = *s.tabs[0].auth.get<corvane_client::models::Auth::OAuth2>()->config;
    config.token_url.clear();
    const auto now = declared(s);
    EXPECT_EQ(std::count(now.begin(), now.end(), poll), 0);
}

TEST_F(AppTest, TheTrackerFollowsIdentitiesAndAResponseStreamEndsWithOneResult) {
    auto& s = boot();
    boost::asio::io_context io;
    // The guard keeps io.run() from returning while no work is queued, so the runner thread stays
    // ready for what the tracker starts.
    auto guard = boost::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    corvane_test::FakeMainLoop loop;  // outlives the pool, which posts to it
    corvane_client::BlockingPool pool{1};
    std::vector<ui::update::Message> got;
    {
        // The tracker lives in an inner block: it is gone before the io_context is stopped and the
        // runner joined, and before the pool and loop it uses are destroyed.
        ui::toolkit::SubscriptionTracker<ui::update::Message> tracker(ui::toolkit::Runtime{io.get_executor(), pool}, loop.poster(),
                                                      [&](ui::update::Message m) { got.push_back(std::move(m)); });
        auto [sender, receiver] = http::make_response_stream(io.get_executor());
        auto slot = std::make_shared<app::SharedSlot<http::ResponseStreamReceiver>>();
        // The receiver waits in the shared slot until the running stream takes it; the state holds
        // only the slot.
        slot->put(std::move(receiver));
        s.response_streams[0] = app::ResponseStreamEntry{9, slot};
        s.mock_runs.running_mock_servers[1] = corvane_client::protocols::mock_server::MockServerHandle{};
        tracker.update(ui::recipes::subscription(s));
        EXPECT_TRUE(tracker.is_running({"tick", ""}));
        EXPECT_TRUE(tracker.is_running({"response-stream", "9"}));
        const auto before = tracker.running_count();
        tracker.update(ui::recipes::subscription(s));  // the same identities keep running
        EXPECT_EQ(tracker.running_count(), before);

        // A Started and a Chunk, then the channel closes early.
        boost::asio::co_spawn(
            io,
            [sender = sender]() -> boost::asio::awaitable<void> {
                http::ResponseStreamEvent started{http::StreamStarted{200, {}}};
                (void)co_await http::send_stream_event(sender, std::move(started));
                http::ResponseStreamEvent chunk{http::StreamChunk{"abc"}};
                (void)co_await http::send_stream_event(sender, std::move(chunk));
                // The channel closes without a Finished event, so the third message awaited below
                // has to be supplied by the subscription itself.
                http::close_response_stream(sender);
            },
            boost::asio::detached);
        ASSERT_TRUE(loop.run_until([&] { return got.size() >= 3; }));
        // Running on for a moment gives a wrongly repeated Finished the time to arrive before they
        // are counted.
        loop.run_for(50ms);
        int finished = 0;
        for (const auto& m : got) {
            const auto* rs = std::get_if<ui::update::ResponseStream>(&m);
            // Other subscriptions, such as the tick, deliver into the same list and are skipped.
            if (!rs) continue;
            if (const auto* f = std::get_if<http::ResponseStreamEvent::Finished>(&rs->event.value)) {
                ++finished;
                // Two separate checks: that an outcome is there at all, then that it holds an
                // error.
                ASSERT_TRUE(f->outcome);
                ASSERT_FALSE(*f->outcome);
                EXPECT_EQ(f->outcome->error().to_string(), "HTTP error: Response stream closed before completion");
            }
        }
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(slot->take().has_value());  // the stream took its receiver once

        // A new WebSocket connection: the old event stream stops, a new one starts.
        namespace ws = corvane_client::protocols::websocket;
        namespace wsp = corvane_client::ui::app;
        s.ws_connection.events = std::make_shared<wsp::WsSharedSlot<ws::WsEventReceiver>>();
        s.ws_connection.connection_number = 1;
        tracker.update(ui::recipes::subscription(s));
        EXPECT_TRUE(tracker.is_running({"websocket-events", "1"}));
        // The slot is the same object as before; the changed number alone ends one subscription
        // and begins the next.
        s.ws_connection.connection_number = 2;
        tracker.update(ui::recipes::subscription(s));
        EXPECT_FALSE(tracker.is_running({"websocket-events", "1"}));
        EXPECT_TRUE(tracker.is_running({"websocket-events", "2"}));

        // The last mock server gone: the tick stops; the stream entry gone: it stops.
        s.mock_runs.running_mock_servers.clear();
        s.response_streams.clear();
        tracker.update(ui::recipes::subscription(s));
        EXPECT_FALSE(tracker.is_running({"tick", ""}));
        EXPECT_FALSE(tracker.is_running({"response-stream", "9"}));
        // Its identity was declared in each update, so the removals around it leave it running.
        EXPECT_TRUE(tracker.is_running({"menu-events", ""}));
        tracker.stop_all();
    }
    // The guard is released and the context stopped so that run() returns; the join must come
    // before io is destroyed, and a thread still joinable at its destructor would end the program.
    guard.reset();
    io.stop();
    runner.join();
}

// A send in flight on the page keeps the redraw clock running, so that its
// elapsed time moves; only then (and while toasts are shown).
TEST_F(AppTest, TheRedrawClockRunsWhileTheShownPageHasASendInFlight) {
    auto& s = boot();
    // Counts the entries instead of searching for one, so a clock declared twice would fail as
    // well.
    auto clock = [&] {
        const auto now = declared(s);
        return std::count(now.begin(), now.end(), "redraw-clock/") == 1;
    };
    EXPECT_FALSE(clock());
    s.tabs[0].response_state.value = app::ResponseState::Sending{std::chrono::steady_clock::now()};
    EXPECT_TRUE(clock());
    s.page = app::Page::Settings;
    EXPECT_FALSE(clock()) << "the request tab is not shown";
    s.page = app::Page::Workspace;
    // The HTTP tab is still Sending at this point; the mode decides whose send counts.
    s.mode = corvane_client::WorkspaceMode::GraphQL;
    EXPECT_FALSE(clock()) << "the GraphQL view sends nothing";
    s.graphql_tab.response.request_state.value =
        app::GraphQLRequestState::Sending{std::chrono::steady_clock::now()};
    EXPECT_TRUE(clock());
    s.graphql_tab.response.request_state.value = app::GraphQLRequestState::Idle{};
    s.mode = corvane_client::WorkspaceMode::Http;
    s.tabs[0].response_state.value = app::ResponseState::Ready{};
    EXPECT_FALSE(clock());
}

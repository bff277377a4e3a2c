// The program driver: the model-update-view loop of the window.
//
//   ui::qt::Program<AppState, Message> program(argc, argv, runtime, {
//       .settings = settings,
//       .boot = [&] { return std::pair{AppState{...}, toolkit::Task<Message>::none()}; },
//       .update = update,          // (AppState&, Message) -> Task<Message>
//       .view = view,              // (const AppState&) -> Element<Message>
//       .subscription = subscription,  // (const AppState&) -> Subscription<Message>
//       .dark_mode = [](const AppState& s) { return s.dark_mode; },
//   });
//   return program.run();
//
// `boot`, `update`, `view` and the drop of the state run on the Qt thread;
// task results and subscription messages arrive there through a queued
// call. After each update the subscriptions are recomputed and a redraw is
// scheduled (several updates in a row draw once).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/element.hpp"
#include "ui/toolkit/platform.hpp"
#include "ui/qt/host.hpp"
#include "ui/toolkit/subscription.hpp"
#include "ui/toolkit/task.hpp"
#include "ui/qt/namespaces.hpp"

namespace corvane_client::ui::qt {

template <class State, class Msg>
struct ProgramSpec {
    WindowSettings settings;
    std::function<std::pair<State, Task<Msg>>()> boot;
    std::function<Task<Msg>(State&, Msg)> update;
    std::function<Element<Msg>(const State&)> view;
    std::function<Subscription<Msg>(const State&)> subscription;
    std::function<bool(const State&)> dark_mode;
    std::function<std::string(const State&)> title;  // none: the settings' title
    // The ids of the menu bar's command items that are off (none: all on).
    std::function<std::vector<std::string>(const State&)> disabled_menu_items;
};

template <class State, class Msg>
class Program {
public:
    Program(int& argc, char** argv, Runtime runtime, ProgramSpec<State, Msg> spec)
        : spec_(std::move(spec)), runtime_(std::move(runtime)), host_(argc, argv, spec_.settings) {
        runtime_.platform = &host_.platform();
        runtime_.post = host_.poster();
        tracker_.emplace(runtime_, host_.poster(), [this](Msg m) { dispatch(std::move(m)); });
        host_.set_message_sink([this](AnyMsg m) { dispatch(std::any_cast<Msg>(std::move(m))); });
        host_.set_window_event_sink([this](const WindowEvent& e) {
            if (tracker_) tracker_->on_window_event(e);
        });
        auto [state, task] = spec_.boot();
        state_.emplace(std::move(state));
        render_now();
        start(std::move(task));
        recompute_subscriptions();
    }

    ~Program() { shutdown(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows the window and runs the event loop until it is closed; then
    // stops the subscriptions and drops the state, on this thread.
    int run() {
        host_.show();
        const int status = host_.exec();
        shutdown();
        return status;
    }

    void dispatch(Msg message) {
        if (!state_) return;
        Task<Msg> task = spec_.update(*state_, std::move(message));
        start(std::move(task));
        recompute_subscriptions();
        host_.request_render([this] { render_now(); });
    }

    void render_now() {
        if (!state_) return;
        const bool dark = spec_.dark_mode ? spec_.dark_mode(*state_) : true;
        const std::string title = spec_.title ? spec_.title(*state_) : spec_.settings.title;
        host_.render(spec_.view(*state_).node(), dark, title);
        if (spec_.disabled_menu_items) host_.set_disabled_menu_items(spec_.disabled_menu_items(*state_));
    }

    void shutdown() {
        if (tracker_) tracker_->stop_all();
        tracker_.reset();
        state_.reset();
    }

    State& state() { return *state_; }
    bool has_state() const { return state_.has_value(); }
    ProgramHost& host() { return host_; }
    SubscriptionTracker<Msg>& subscriptions() { return *tracker_; }

private:
    void start(Task<Msg> task) {
        if (task.is_none()) return;
        auto post = host_.poster();
        std::move(task).start(runtime_, [this, post](Msg m) {
            post([this, m = std::make_shared<Msg>(std::move(m))]() mutable { dispatch(std::move(*m)); });
        });
    }

    void recompute_subscriptions() {
        if (!tracker_ || !state_) return;
        tracker_->update(spec_.subscription ? spec_.subscription(*state_) : Subscription<Msg>::none());
    }

    ProgramSpec<State, Msg> spec_;
    Runtime runtime_;
    ProgramHost host_;
    std::optional<SubscriptionTracker<Msg>> tracker_;
    std::optional<State> state_;
};

}  // namespace corvane_client::ui::qt

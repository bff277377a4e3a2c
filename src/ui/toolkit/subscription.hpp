// Long-lived sources of messages, declared as a function of the state.
//
// `subscription(state)` is computed after every update; the tracker
// compares the declared identities (kind + identity text) with the running
// ones: new identities start, vanished ones stop (their stream is cancelled
// and dropped, and messages still on the way are discarded), unchanged ones
// keep running even when the data the declaration captured has changed.
//
//   Subscription<Msg>::run("tick", "", [](Emitter<Msg> emit) -> awaitable<void> {
//       asio::steady_timer timer(co_await asio::this_coro::executor);
//       for (;;) {
//           timer.expires_after(1s);
//           co_await timer.async_wait(asio::use_awaitable);
//           Msg tick{Tick{}};  // named first: GCC 12 destroys braced temporaries in co_await twice
//           co_await emit(std::move(tick));
//       }
//   });
//   Subscription<Msg>::on_window_event("shortcuts", [](const WindowEvent& e) -> std::optional<Msg> {...});
//
// Streams run on the runtime, each on a strand of its own; `co_await
// emit(msg)` hands the message to the main thread and resumes once `update`
// has taken it, so messages arrive in order per stream and a fast source
// cannot flood the main loop. Window-event listeners run on the main thread.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "ui/toolkit/platform.hpp"
#include "ui/toolkit/task.hpp"
#include "ui/toolkit/namespaces.hpp"

namespace corvane_client::ui::toolkit {

struct SubscriptionId {
    std::string kind;
    std::string identity;
    friend auto operator<=>(const SubscriptionId&, const SubscriptionId&) = default;
};

namespace detail {

void log_stream_failure(const SubscriptionId& id, std::string_view what);

// What a running stream shares with the main thread.
template <class Msg>
struct StreamLink {
    std::atomic<bool> stopped{false};
    MainThreadPost post;
    std::function<void(Msg)> dispatch;  // main thread
};

}  // namespace detail

template <class Msg>
class Emitter {
public:
    explicit Emitter(std::shared_ptr<detail::StreamLink<Msg>> link) : link_(std::move(link)) {}

    // Hands the message to the main thread and waits until it was taken.
    // Throws operation_aborted once the subscription has been stopped.
    boost::asio::awaitable<void> operator()(Msg message) const {
        return send(link_, std::make_shared<Msg>(std::move(message)));
    }

    bool stopped() const { return link_->stopped; }
    const std::shared_ptr<detail::StreamLink<Msg>>& link_for_mapping() const { return link_; }

private:
    static boost::asio::awaitable<void> send(std::shared_ptr<detail::StreamLink<Msg>> link, std::shared_ptr<Msg> boxed) {
        namespace asio = boost::asio;
        if (link->stopped) throw boost::system::system_error(asio::error::operation_aborted);
        auto initiate = [link, boxed](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            link->post([link, boxed, shared] {
                if (!link->stopped) link->dispatch(std::move(*boxed));
                auto ex = asio::get_associated_executor(*shared);
                asio::post(ex, [shared] { (*shared)(); });
            });
        };
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiate), asio::use_awaitable);
        if (link->stopped) throw boost::system::system_error(asio::error::operation_aborted);
    }

    std::shared_ptr<detail::StreamLink<Msg>> link_;
};

template <class Msg>
class Subscription {
public:
    struct Recipe {
        SubscriptionId id;
        std::function<boost::asio::awaitable<void>(Emitter<Msg>)> stream;    // a stream, or
        std::function<std::optional<Msg>(const WindowEvent&)> listener;    // a window-event listener
    };

    static Subscription none() { return Subscription(); }

    static Subscription batch(std::vector<Subscription> subs) {
        Subscription out;
        for (auto& s : subs)
            for (auto& r : s.recipes_) out.recipes_.push_back(std::move(r));
        return out;
    }

    // `stream` (Emitter<Msg>) -> awaitable<void> is started once per
    // identity; what it captures is the data of its first declaration.
    template <class F>
    static Subscription run(std::string kind, std::string identity, F stream) {
        Subscription out;
        out.recipes_.push_back(Recipe{SubscriptionId{std::move(kind), std::move(identity)}, std::move(stream), {}});
        return out;
    }

    // `listener` (window event) -> std::optional<Msg>, called on the main
    // thread for every window event while declared.
    template <class F>
    static Subscription on_window_event(std::string kind, F listener) {
        Subscription out;
        out.recipes_.push_back(Recipe{SubscriptionId{std::move(kind), {}}, {}, std::move(listener)});
        return out;
    }

    template <class F>
    auto map(F f) && -> Subscription<std::decay_t<std::invoke_result_t<F, Msg>>> {
        using Parent = std::decay_t<std::invoke_result_t<F, Msg>>;
        Subscription<Parent> out;
        auto shared = std::make_shared<F>(std::move(f));
        for (auto& r : recipes_) {
            typename Subscription<Parent>::Recipe mapped;
            mapped.id = std::move(r.id);
            if (r.stream)
                mapped.stream = [shared, stream = std::move(r.stream), id = mapped.id](
                                    Emitter<Parent> parent) -> boost::asio::awaitable<void> {
                    return forward_stream(shared, stream, std::move(parent));
                };
            if (r.listener)
                mapped.listener = [shared, listener = std::move(r.listener)](const WindowEvent& e) -> std::optional<Parent> {
                    auto m = listener(e);
                    if (!m) return std::nullopt;
                    return Parent((*shared)(std::move(*m)));
                };
            out.recipes_.push_back(std::move(mapped));
        }
        return out;
    }

    const std::vector<Recipe>& recipes() const { return recipes_; }
    std::vector<Recipe>& recipes() { return recipes_; }

private:
    template <class>
    friend class Subscription;

    // Runs the child stream with an emitter of its own whose messages are
    // mapped on the main thread and handed to the parent's link.
    template <class F, class Parent>
    static boost::asio::awaitable<void> forward_stream(std::shared_ptr<F> f,
                                                       std::function<boost::asio::awaitable<void>(Emitter<Msg>)> stream,
                                                       Emitter<Parent> parent) {
        auto link = std::make_shared<detail::StreamLink<Msg>>();
        auto parent_link = parent.link_for_mapping();
        link->post = parent_link->post;
        link->dispatch = [f, parent_link](Msg m) {
            if (!parent_link->stopped) parent_link->dispatch(Parent((*f)(std::move(m))));
        };
        Emitter<Msg> child(link);
        auto running = stream(std::move(child));
        co_await std::move(running);
    }

    std::vector<Recipe> recipes_;
};

// Keeps the declared subscriptions running. Main thread only.
template <class Msg>
class SubscriptionTracker {
public:
    SubscriptionTracker(Runtime runtime, MainThreadPost post, std::function<void(Msg)> dispatch)
        : runtime_(std::move(runtime)), post_(std::move(post)), dispatch_(std::move(dispatch)) {}
    ~SubscriptionTracker() { stop_all(); }
    SubscriptionTracker(const SubscriptionTracker&) = delete;
    SubscriptionTracker& operator=(const SubscriptionTracker&) = delete;

    void update(Subscription<Msg> declared) {
        std::set<SubscriptionId> seen;
        std::vector<typename Subscription<Msg>::Recipe> listeners;
        std::vector<typename Subscription<Msg>::Recipe> to_start;
        for (auto& recipe : declared.recipes()) {
            if (!seen.insert(recipe.id).second) continue;  // the first declaration of an identity counts
            if (recipe.listener) {
                listeners.push_back(std::move(recipe));
            } else if (recipe.stream && !streams_.contains(recipe.id)) {
                to_start.push_back(std::move(recipe));
            }
        }
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (seen.contains(it->first)) {
                ++it;
            } else {
                stop(it->second);
                it = streams_.erase(it);
            }
        }
        listeners_ = std::move(listeners);
        for (auto& recipe : to_start) start(std::move(recipe));
    }

    // Runs the listeners of the current declaration; their messages go to
    // `dispatch` in declaration order.
    void on_window_event(const WindowEvent& event) {
        auto listeners = listeners_;  // a message may change the declaration
        for (const auto& l : listeners)
            if (auto m = l.listener(event)) dispatch_(std::move(*m));
    }

    void stop_all() {
        for (auto& [id, running] : streams_) stop(running);
        streams_.clear();
        listeners_.clear();
    }

    std::size_t running_count() const { return streams_.size(); }
    bool is_running(const SubscriptionId& id) const { return streams_.contains(id); }
    std::vector<SubscriptionId> running() const {
        std::vector<SubscriptionId> ids;
        for (const auto& [id, r] : streams_) ids.push_back(id);
        return ids;
    }

private:
    struct Running {
        std::shared_ptr<detail::StreamLink<Msg>> link;
        boost::asio::strand<boost::asio::any_io_executor> strand;
        std::shared_ptr<boost::asio::cancellation_signal> signal;
    };

    void start(typename Subscription<Msg>::Recipe recipe) {
        namespace asio = boost::asio;
        auto link = std::make_shared<detail::StreamLink<Msg>>();
        link->post = post_;
        link->dispatch = dispatch_;
        auto strand = asio::make_strand(runtime_.executor);
        auto signal = std::make_shared<asio::cancellation_signal>();
        auto id = recipe.id;
        streams_.emplace(id, Running{link, strand, signal});
        asio::co_spawn(strand, run_stream(std::move(recipe.stream), Emitter<Msg>(link), id),
                       asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
    }

    static boost::asio::awaitable<void> run_stream(std::function<boost::asio::awaitable<void>(Emitter<Msg>)> stream,
                                                   Emitter<Msg> emit, SubscriptionId id) {
        try {
            auto running = stream(emit);
            co_await std::move(running);
        } catch (const boost::system::system_error& e) {
            if (e.code() != boost::asio::error::operation_aborted && !emit.stopped())
                detail::log_stream_failure(id, e.what());
        } catch (const std::exception& e) {
            if (!emit.stopped()) detail::log_stream_failure(id, e.what());
        }
    }

    static void stop(Running& running) {
        running.link->stopped = true;
        boost::asio::post(running.strand, [signal = running.signal] {
            signal->emit(boost::asio::cancellation_type::terminal);
        });
    }

    Runtime runtime_;
    MainThreadPost post_;
    std::function<void(Msg)> dispatch_;
    std::map<SubscriptionId, Running> streams_;
    std::vector<typename Subscription<Msg>::Recipe> listeners_;
};

}  // namespace corvane_client::ui::toolkit

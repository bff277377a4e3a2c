// Running coroutines of the engine from a test: one process-wide thread
// pool stands in for the program's runtime.
#pragma once

#include <exception>
#include <future>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

namespace corvane_test {

boost::asio::any_io_executor test_executor();

template <class T>
T run_sync(boost::asio::awaitable<T> aw) {
    std::promise<T> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(test_executor(), std::move(aw), [&promise](std::exception_ptr e, T value) {
        if (e) {
            promise.set_exception(e);
        } else {
            promise.set_value(std::move(value));
        }
    });
    return future.get();
}

}  // namespace corvane_test

#include "support/async.hpp"

#include <boost/asio/thread_pool.hpp>

namespace corvane_test {

boost::asio::any_io_executor test_executor() {
    // Never destroyed: clients made in tests may outlive static destruction.
    static auto* pool = new boost::asio::thread_pool(4);
    return pool->get_executor();
}

}  // namespace corvane_test

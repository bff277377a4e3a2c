// Debian ships Boost.URL 1.81 without a compiled library: its sources are
// compiled once here.
#include <boost/url/src.hpp>

// Where the bootstrap put the fetched test data (.deps, or CORVANE_DEPS_DIR).
#pragma once

#include <cstdlib>
#include <string>

inline std::string test_deps_dir() {
    if (const char* dir = std::getenv("CORVANE_DEPS_DIR"); dir && *dir) return dir;
    return std::string(CORVANE_TEST_FIXTURES) + "/../../.deps";
}

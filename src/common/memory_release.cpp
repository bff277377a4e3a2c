/*
 * Passes the process-wide heap settings and the trim request on to glibc's malloc; with another C
 * library both functions have empty bodies and calling them changes nothing.
 */
#include "common/memory_release.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane_client {

namespace {
constexpr int kMmapThreshold = 1 << 20;  // 1 MiB
constexpr int kTrimThreshold = 4 << 20;  // 4 MiB
constexpr int kArenas = 2;
}  // namespace

void tune_allocator_for_large_texts() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_ARENA_MAX, kArenas);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace corvane_client

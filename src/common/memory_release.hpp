// Giving memory back to the system in a long-running program that holds
// large texts for a while (the window with its responses).
#pragma once

namespace corvane_client {

// Allocator settings for such a program, made before its threads start:
// large blocks come straight from the system and go back to it when freed,
// free memory at the end of a heap goes back once it passes a fixed size
// (the C library otherwise raises both limits after the first large block
// freed), and the threads share two heaps instead of one per core, each
// of which would keep what its thread last freed.
void tune_allocator_for_large_texts();

// Hands the free memory of every heap back to the system: called when a
// large text was let go of (a response replaced or closed, a send's
// history work done), not on every message.
void release_free_memory();

}  // namespace corvane_client

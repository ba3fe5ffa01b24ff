#pragma once
// How the heap of a program of ours grows with its threads: glibc gives each new thread a malloc arena
// of its own, and a camera frame freed there stays there, so every thread that handled frames kept some.

namespace quorvale {

// Holds the heap to `arenas` malloc arenas, shared by the threads made afterwards; the user's own
// MALLOC_ARENA_MAX wins. False when that setting stands or the C library refused.
bool keepHeapArenasFew(int arenas = 2);

}  // namespace quorvale

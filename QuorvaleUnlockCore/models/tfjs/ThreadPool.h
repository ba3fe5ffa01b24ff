#pragma once
// The one thread pool every network's predictions share (see ModelThreads).

#include <pthreadpool.h>

namespace quorvale::tfjsgraph {

// The pool a prediction starting now may use, or null to run it on the calling thread alone.
pthreadpool_t currentPool();

}  // namespace quorvale::tfjsgraph

#include "QuorvaleKit/foundation/ProcessMemory.h"

#include <malloc.h>

#include <cstdlib>

namespace quorvale {

bool keepHeapArenasFew(int arenas) {
  if (std::getenv("MALLOC_ARENA_MAX")) return false;
  return ::mallopt(M_ARENA_MAX, arenas) == 1;
}

}  // namespace quorvale

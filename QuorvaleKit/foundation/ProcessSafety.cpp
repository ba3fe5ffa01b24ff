#include "QuorvaleKit/foundation/ProcessSafety.h"

#include <sys/prctl.h>

namespace quorvale {

bool keepSecretsOutOfCoreDumps() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

}  // namespace quorvale

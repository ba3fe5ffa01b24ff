#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/github/Pulls.h"

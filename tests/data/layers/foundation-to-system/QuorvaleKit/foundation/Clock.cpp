// A clock.
#include "QuorvaleKit/system/Runner.h"

#include "QuorvaleKit/system/PublishedState.h"
#include "QuorvaleKit/system/Runner.h"

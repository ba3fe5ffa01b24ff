#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/windows/Welcome.h"

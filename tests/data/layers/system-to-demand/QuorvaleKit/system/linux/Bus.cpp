#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/system/DemandService.h"

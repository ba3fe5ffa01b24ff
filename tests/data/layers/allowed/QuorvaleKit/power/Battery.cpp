#include "QuorvaleKit/power/Battery.h"

#include "QuorvaleKit/shared/Document.h"
#include "QuorvaleKit/system/Runner.h"

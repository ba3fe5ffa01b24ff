#include "QuorvaleKit/devices/Drives.h"

#include "QuorvaleKit/power/Battery.h"

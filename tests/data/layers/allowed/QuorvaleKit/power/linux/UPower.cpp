#include "QuorvaleKit/power/Battery.h"

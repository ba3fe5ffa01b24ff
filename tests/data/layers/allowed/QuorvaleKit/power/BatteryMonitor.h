#pragma once
#include "QuorvaleKit/power/Battery.h"
#include "QuorvaleKit/system/DemandService.h"

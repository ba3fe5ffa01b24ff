#pragma once
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/system/Runner.h"

#pragma once
#include "QuorvaleKit/foundation/Clock.h"

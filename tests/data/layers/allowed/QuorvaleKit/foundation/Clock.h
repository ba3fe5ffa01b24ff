#pragma once
#include "QuorvaleKit/foundation/Time.h"

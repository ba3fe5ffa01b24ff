#pragma once
#include "QuorvaleKit/system/Runner.h"

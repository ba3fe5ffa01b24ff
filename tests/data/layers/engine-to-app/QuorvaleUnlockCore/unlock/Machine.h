#pragma once
#include "QuorvaleUnlock/app/AppDelegate.h"

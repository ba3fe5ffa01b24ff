#include "QuorvaleUnlockCore/unlock/Machine.h"

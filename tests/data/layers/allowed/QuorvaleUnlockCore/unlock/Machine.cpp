#include "QuorvaleUnlockCore/unlock/Machine.h"

#include "QuorvaleKit/shared/Document.h"

#include "QuorvaleKit/design/Button.h"

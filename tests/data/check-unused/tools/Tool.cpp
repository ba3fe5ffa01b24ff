#include "QuorvaleKit/foundation/TextBits.h"

int main() { return static_cast<int>(quorvale::calledFromTools("tool").size()); }

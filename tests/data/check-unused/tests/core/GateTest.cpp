#include "QuorvaleKit/foundation/TextBits.h"
#include "QuorvaleUnlockCore/unlock/Gate.h"

// Callers in tests/ do not count.
void gateTest(quorvale::Gate& gate, quorvale::TextBits& bits) {
  gate.isShut();
  gate.seam();
  gate.reachedByTests();
  bits.neverCalled();
  quorvale::onlyInTests("x");
  quorvale::countDown(3);
}

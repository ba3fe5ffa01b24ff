#include <QMetaObject>
#include <string>

#include "QuorvaleKit/foundation/TextBits.h"
#include "QuorvaleUnlockCore/unlock/Gate.h"

namespace quorvale {

int run(TextBits& bits, WideBits& wide, Gate& gate) {
  std::string text = called("x");
  bits.overloaded(1);
  // A slot reached through Qt's meta-object by its name counts as called.
  QMetaObject::invokeMethod(nullptr, "calledByName");
  return gate.open() ? wide.width() : static_cast<int>(text.size());
}

}  // namespace quorvale

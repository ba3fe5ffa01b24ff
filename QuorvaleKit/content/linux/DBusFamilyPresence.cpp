#include "QuorvaleKit/content/linux/DBusFamilyPresence.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <cstring>

namespace quorvale {

// A bus that cannot be asked counts as another application running: the session is shared, and ending it on a
// guess would cut off applications that still rely on it.
bool DBusFamilyPresence::otherFamilyApplicationRuns() const {
  if (!bus_.isConnected()) return true;
  QDBusConnectionInterface* busInterface = bus_.interface();
  if (!busInterface) return true;
  const QDBusReply<QStringList> names = busInterface->registeredServiceNames();
  if (!names.isValid()) return true;
  const QString self = bus_.baseService();
  for (const QString& name : names.value()) {
    if (!name.startsWith(QLatin1String(kPrefix)) || name.size() == static_cast<qsizetype>(std::strlen(kPrefix)))
      continue;
    const QDBusReply<QString> owner = busInterface->serviceOwner(name);
    if (owner.isValid() && owner.value() != self) return true;
  }
  return false;
}

}  // namespace quorvale

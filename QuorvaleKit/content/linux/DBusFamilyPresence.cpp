#include "QuorvaleKit/content/linux/DBusFamilyPresence.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <cstring>

namespace quorvale {

bool DBusFamilyPresence::otherFamilyApplicationRuns() const {
  if (!bus_.isConnected()) return false;
  QDBusConnectionInterface* busInterface = bus_.interface();
  if (!busInterface) return false;
  const QDBusReply<QStringList> names = busInterface->registeredServiceNames();
  if (!names.isValid()) return false;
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

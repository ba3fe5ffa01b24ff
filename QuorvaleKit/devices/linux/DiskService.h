#pragma once
// The disk service (udisks2 on the system bus) as the external-drives monitor uses it: unmount a
// volume and eject or power off its drive. Blocking; call it off the main thread.

#include <QDBusConnection>
#include <string>

namespace quorvale {

class DiskService {
 public:
  explicit DiskService(QDBusConnection bus) : bus_(std::move(bus)) {}
  // On the system bus.
  static DiskService& system();

  // Plain: unmounts the volume on `device` ("/dev/sdb1"). Forced: unmounts every mounted volume of
  // the same drive, by force. Then, unless another volume of the drive is still mounted, ejects the
  // drive's media, or powers the drive off when it has none to eject. True when the unmounts succeeded
  // and the drive did what it was asked (a drive left on for its other volumes is a success).
  bool eject(const std::string& device, bool force);

 private:
  QDBusConnection bus_;
};

}  // namespace quorvale

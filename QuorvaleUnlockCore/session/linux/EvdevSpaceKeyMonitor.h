#pragma once
// The Space key on Wayland or a console, read from the keyboards' event devices (readable
// to the input group). Main thread; needs a running Qt event loop.

#include <filesystem>
#include <memory>
#include <vector>

#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"

class QSocketNotifier;

namespace quorvale {

class EvdevSpaceKeyMonitor final : public SpaceKeyMonitor {
 public:
  // devices empty: every event device under /dev/input that has a Space key.
  explicit EvdevSpaceKeyMonitor(std::vector<std::filesystem::path> devices = {});
  ~EvdevSpaceKeyMonitor() override;

  void start() override;
  void stop() override;
  bool isRunning() const override { return !devices_.empty(); }

  static std::vector<std::filesystem::path> keyboardsWithSpace(const std::filesystem::path& folder = "/dev/input");

 private:
  struct Device;
  void readFrom(Device& device);

  std::vector<std::filesystem::path> paths_;
  std::vector<std::unique_ptr<Device>> devices_;
  SpaceKeyFilter filter_;
  std::uint64_t generation_ = 0;
};

}  // namespace quorvale

#pragma once
// Starts the media bridge helper as the now-playing stream process: its output read on the main loop
// as it comes and split into lines, its end seen through a pidfd and reaped there; both handed to the loop.

#include <filesystem>
#include <optional>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/media/NowPlayingMonitor.h"

namespace quorvale {

class BridgeLauncher final : public NowPlayingLauncher {
 public:
  // `bridge` none: the helper is not installed. The loop must outlive every stream launched.
  BridgeLauncher(MainLoop& loop, std::optional<std::filesystem::path> bridge,
                 std::size_t lineCap = LineReader::kDefaultCap);

  // The installed helper: beside the running program, else in the helper folder of the program's
  // prefix, else in the one the build was configured for.
  static std::optional<std::filesystem::path> installedBridge();
  // The same lookup for the program at `program`.
  static std::optional<std::filesystem::path> installedBridge(const std::filesystem::path& program);

  // A stream let go asks its helper to end and kills it this long after on the main loop, never
  // waiting for it there; its handlers are not called once it is gone.
  static constexpr Duration terminateGrace = 2;

  bool hasBridge() const override { return bridge_.has_value(); }
  // The script stream needs a script runner that this desktop does not have: it never launches.
  std::shared_ptr<NowPlayingStream> launch(Handlers handlers) override;

 private:
  MainLoop& loop_;
  std::optional<std::filesystem::path> bridge_;
  std::size_t lineCap_;
};

}  // namespace quorvale

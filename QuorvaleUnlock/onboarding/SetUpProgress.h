#pragma once
// Where an unfinished set-up stands, kept in a small file next to the settings so that a restart
// resumes it; the file goes when the set-up ends. The captured face is never in it: a face not yet
// saved is captured again after a restart.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"

namespace quorvale {

struct SetUpProgress {
  UnlockOnboardingStep step = UnlockOnboardingStep::welcome;
  bool understood = false;
  std::string name;
  UnlockTriggerSet triggers{UnlockTrigger::onReturn};
  // The face and the login password were saved together on the password step.
  bool faceAndPasswordSaved = false;

  // Far beyond what the set-up writes; anything larger is not ours.
  static constexpr std::size_t maxFileBytes = 4096;
  static constexpr std::size_t maxNameBytes = 256;

  std::string encode() const;
  // None for text that is not a progress this program writes.
  static std::optional<SetUpProgress> decode(std::string_view text);
  friend bool operator==(const SetUpProgress&, const SetUpProgress&) = default;
};

// The file, read as anyone could have written it: a regular file of a few kilobytes, never
// followed through a link, a FIFO or a device.
class SetUpProgressFile {
 public:
  explicit SetUpProgressFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  // None when there is no file or it is not one of ours (which is then removed).
  std::optional<SetUpProgress> load() const;
  void save(const SetUpProgress& progress) const;
  void clear() const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvale

#pragma once
// Offers, once at launch, to move an AppImage started from outside the install folders (a
// download, removable media) into the user's programs, does the move, and starts the program
// again from its new place. A plain program is never offered: it needs its installed files
// beside it. The rules over paths are pure.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale {

class DefaultsStore;

namespace InstallLocation {

namespace fs = std::filesystem;

inline constexpr std::string_view declinedMoveKey = "installLocation.declinedMove";

// A failed step with the sentence the failure alert shows.
struct InstallError {
  std::string description;
  friend bool operator==(const InstallError&, const InstallError&) = default;
};

// The texts of the offer and of the failure alert.
namespace Texts {
std::string offerMessage(std::string_view appName);
std::string offerInformative(bool onRemovableMedia);
inline constexpr std::string_view moveButton = "Move to Your Applications";
inline constexpr std::string_view notNowButton = "Not Now";
inline constexpr std::string_view suppression = "Don\u2019t ask again";
std::string failureMessage(std::string_view appName);
std::string failureInformative(std::string_view errorDescription);
}  // namespace Texts

// The program file the user actually started: an AppImage runs from a temporary mount, and its
// runtime names the image itself in $APPIMAGE. None when not so started.
std::optional<fs::path> launchedURL(const UserFolders::Environment& getenv = ::getenv);

// Below /usr, /opt, ~/.local or ~/Applications, at any depth; the folders themselves do not count.
bool isInApplications(const fs::path& location, const fs::path& home);

// On removable media (/media, /run/media) whose volume is mounted read-only.
bool isOnDiskImage(const fs::path& location, const std::function<bool(const fs::path&)>& volumeIsReadOnly = nullptr);
bool volumeIsReadOnly(const fs::path& location);

// /usr/local/bin when this user may write there, else ~/.local/bin (made when missing).
std::expected<fs::path, InstallError> destinationFolder(const fs::path& home,
                                                        const std::function<bool(const fs::path&)>& writable = nullptr);

// Whether an existing program file is this application: an AppImage whose root folder holds the
// application's desktop entry ("<identifier>.desktop"), or a plain program carrying the identifier.
bool carriesIdentifier(const fs::path& program, std::string_view identifier);

// Moves (or, from read-only media or a source this user may not remove, copies) the source
// into the folder. An item already there is replaced, through the Trash, only when it carries
// the running application's identifier.
std::expected<fs::path, InstallError> install(const fs::path& source, const fs::path& folder,
                                              const std::optional<std::string>& applicationID,
                                              const std::function<bool(const fs::path&)>& volumeIsReadOnly = nullptr);

// Moves an item to the user's freedesktop Trash ($XDG_DATA_HOME/Trash) with its restore note;
// the trashed location.
std::expected<fs::path, InstallError> trash(const fs::path& item, const UserFolders::Environment& getenv = ::getenv);

// The shell command that waits for the process to end, then starts the program. The path is
// passed as the script's first argument and never becomes part of the script text.
std::vector<std::string> relaunchArguments(pid_t waitFor, const fs::path& program);
// Starts that command in a new session so it outlives this process; false when it did not start.
bool spawnRelaunch(pid_t waitFor, const fs::path& program);
// Starts the relaunch and ends this process with status 0, whether or not it started.
[[noreturn]] void relaunch(const fs::path& program);

// The user's answer to the offer.
struct OfferAnswer {
  bool move = false;
  bool suppress = false;  // "Don't ask again" ticked
};

// The modal alerts of the offer; the application shows them as message boxes.
class MovePrompt {
 public:
  virtual ~MovePrompt() = default;
  virtual OfferAnswer askToMove(const std::string& message, const std::string& informative) = 0;
  virtual void showFailure(const std::string& message, const std::string& informative) = 0;
};

enum class OfferOutcome { notNeeded, declined, failed, relaunched };

struct OfferContext {
  DefaultsStore* defaults = nullptr;
  MovePrompt* prompt = nullptr;
  fs::path program;  // the running program file (inside the image's mount for an AppImage)
  fs::path home;
  std::optional<std::string> applicationID;
  UserFolders::Environment getenv = ::getenv;
  std::function<bool(const fs::path&)> volumeIsReadOnly;
  std::function<bool(const fs::path&)> writable;
  // Ends the process in the application; tests see the installed path.
  std::function<void(const fs::path&)> relaunch;
};

// The whole offer. Returns unless the move succeeded and the relaunch ended the process.
OfferOutcome offerMoveIfNeeded(std::string_view appName, const OfferContext& context);

}  // namespace InstallLocation
}  // namespace quorvale

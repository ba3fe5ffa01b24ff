#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/PlatformWords.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/unlock/UnlockStatus.h"

namespace quorvale {
namespace {

TEST(PlatformWords, FindsWholeMacWordsOnly) {
  struct Row {
    std::string_view text;
    std::optional<std::string_view> found;
  };
  const std::vector<Row> rows{
      {"The Mac isn\u2019t locked any more.", "Mac"},
      {"macOS can\u2019t check it\u2019s you.", "macOS"},
      {"Use Touch ID\u2026", "Touch ID"},
      {"The keychain item", "keychain"},
      {"Keychain: error -1", "keychain"},
      {"Open System Settings", "System Settings"},
      {"Press \u2318Q", "\u2318"},
      {"Touch a key or the trackpad.", "trackpad"},
      {"Save your computer password", "computer password"},
      {"Settings \u203a Camera", "Settings \u203a"},
      {"When you come back, the top panel looks for you.", "panel looks for you"},
      {"Touch a key or the touchpad.", std::nullopt},
      {"Open Settings to check", std::nullopt},
      {"The machine learns", std::nullopt},
      {"Macintosh", std::nullopt},
      {"This computer isn\u2019t locked any more.", std::nullopt},
      {"The keyring item", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto word = macWordIn(row.text);
    if (row.found) {
      ASSERT_TRUE(word) << row.text;
      EXPECT_TRUE(word->mac.size() == row.found->size() &&
                  std::equal(word->mac.begin(), word->mac.end(), row.found->begin(),
                             [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }))
          << row.text << " found " << word->mac;
    } else {
      EXPECT_FALSE(word) << row.text << " found " << word->mac;
    }
  }
}

TEST(PlatformWords, NoReplacementIsItselfAMacWord) {
  for (const auto& word : kPlatformWords) EXPECT_FALSE(macWordIn(word.here)) << word.here;
}

// Every sentence of the engine that once named a Mac facility, in every case it can take.
std::vector<std::string> engineSentences() {
  std::vector<std::string> out;
  using Kind = UnlockStatus::Kind;
  std::vector<UnlockStatus> statuses{UnlockStatus::cameraNotAllowed(true), UnlockStatus::cameraNotAllowed(false),
                                     UnlockStatus::of(UnlockStatus::Kind::noCamera)};
  for (Kind kind : {Kind::notSetUp, Kind::faceNeedsCapture, Kind::passwordNotSaved, Kind::passwordNeedsUpdate,
                    Kind::off, Kind::accessibilityOff, Kind::needsTouchID, Kind::ready}) {
    statuses.push_back(UnlockStatus::of(kind));
  }
  for (const auto& status : statuses) {
    out.emplace_back(status.title());
    out.push_back(status.detail("Quorvale Unlock", "Typing access"));
  }
  for (UnlockStatusFix fix : UnlockStatusFixes::allCases) out.emplace_back(title(fix));
  for (auto error : {KeystrokeError::noAccessibility, KeystrokeError::notLocked, KeystrokeError::invalidText,
                     KeystrokeError::eventFailed}) {
    out.emplace_back(message(error));
  }
  for (auto error : {VaultError::locked, VaultError::keyMissingButDataExists, VaultError::badKey,
                     VaultError::sealFailed, VaultError::openFailed, VaultError::unknownFormat}) {
    out.emplace_back(message(error));
  }
  out.push_back(KeychainError::status(-1).message());
  out.push_back(KeychainError::status(-1, "The collection is locked").message());
  out.push_back(KeychainError::unexpectedData().message());
  out.push_back(OwnerCheckError::unavailable("No PAM service.").message());
  out.push_back(CameraError::notAllowed().message());
  out.push_back(CameraError::noCamera().message());
  out.push_back(CameraError::cannotOpen("busy").message());
  return out;
}

TEST(PlatformWords, EngineSentencesUseTheWordsOfThisPlatform) {
  for (const auto& sentence : engineSentences()) {
    const auto word = macWordIn(sentence);
    EXPECT_FALSE(word) << "\"" << sentence << "\" says " << word->mac << " where it should say " << word->here;
  }
}

}  // namespace
}  // namespace quorvale

#pragma once
// Removes everything face unlock keeps: both sealed files, then the vault key (only when both files
// are gone, so sealed data is never left without its key), then the folder when nothing visible is left.

#include <filesystem>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/storage/CredentialStore.h"
#include "QuorvaleUnlockCore/storage/FaceStore.h"

namespace quorvale {

namespace UnlockDataEraser {

struct Report {
  bool removedFaces = false;
  bool removedPassword = false;
  bool removedKey = false;
  std::vector<std::string> problems;  // "Faces: …", "Password: …", "Key: …" in step order

  bool isClean() const { return problems.empty(); }
  friend bool operator==(const Report&, const Report&) = default;
};

// Never fails: every step that can run does, and each failure becomes a problem line.
Report eraseAll(FaceStore& faces, CredentialStore& password, Vault& vault, const std::filesystem::path& folder);

}  // namespace UnlockDataEraser

}  // namespace quorvale

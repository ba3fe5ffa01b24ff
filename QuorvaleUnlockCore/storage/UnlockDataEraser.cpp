#include "QuorvaleUnlockCore/storage/UnlockDataEraser.h"

namespace quorvale::UnlockDataEraser {

namespace fs = std::filesystem;

Report eraseAll(FaceStore& faces, CredentialStore& password, Vault& vault, const fs::path& folder) {
  Report report;
  if (auto removed = faces.file().remove(); removed) {
    faces.markRemoved();
    report.removedFaces = true;
  } else {
    report.problems.push_back("Faces: " + message(removed.error()));
  }
  if (auto removed = password.remove(); removed) {
    report.removedPassword = true;
  } else {
    report.problems.push_back("Password: " + message(removed.error()));
  }
  if (report.removedFaces && report.removedPassword) {
    if (auto deleted = vault.keyStore().deleteKey(); deleted) {
      vault.lock();
      report.removedKey = true;
    } else {
      report.problems.push_back("Key: " + deleted.error().message());
    }
  } else {
    vault.lock();
  }

  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return report;
  bool visibleEntryLeft = false;
  for (const auto& entry : entries) {
    if (!entry.path().filename().string().starts_with(".")) {
      visibleEntryLeft = true;
      break;
    }
  }
  if (!visibleEntryLeft) fs::remove_all(folder, ec);  // a failure here is not reported
  return report;
}

}  // namespace quorvale::UnlockDataEraser

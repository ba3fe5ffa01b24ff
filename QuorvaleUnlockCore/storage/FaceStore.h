#pragma once
// The saved faces, kept in memory and written sealed as one JSON document. A file that could not
// be read is never overwritten: writes are refused until a load succeeds or the file is removed.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/storage/SealedFile.h"

namespace quorvale {

// Trims white space and line breaks (Unicode's, not only ASCII's) at both ends.
std::string trimmedName(std::string_view name);

class FaceStore {
 public:
  FaceStore(std::filesystem::path file, Vault& vault, std::function<TimePoint()> clock = systemNow);

  bool hasSavedFaces() const { return file_.exists(); }
  const std::vector<FaceIdentity>& identities() const { return identities_; }
  bool isLoaded() const { return isLoaded_; }
  const std::optional<std::string>& loadFailure() const { return loadFailure_; }
  std::vector<FaceIdentity> enabledIdentities() const;
  const SealedFile& file() const { return file_; }

  std::expected<void, StorageError> load();
  // What load() reads: the file's identities, none when there is no file. Touches nothing of a store,
  // so it may run on the vault's worker while the vault lives; adopt() takes it where the store lives.
  using Reading = std::expected<std::optional<std::vector<FaceIdentity>>, StorageError>;
  static Reading read(const SealedFile& file, const Vault& vault);
  std::expected<void, StorageError> adopt(Reading reading);
  // Updates the identity with `id` in place when there is one; otherwise appends a new identity.
  std::expected<FaceIdentity, StorageError> add(std::optional<Uuid> id, std::string_view name,
                                                std::vector<FaceSample> samples, std::string modelIdentifier,
                                                std::int64_t dimension);
  std::expected<void, StorageError> setEnabled(bool enabled, const Uuid& id);
  std::expected<void, StorageError> rename(const Uuid& id, std::string_view name);
  std::expected<void, StorageError> remove(const Uuid& id);
  std::expected<void, StorageError> removeAll();
  // The one writer: refused unless loaded; the list in memory changes only after a good write.
  std::expected<void, StorageError> save(const std::vector<FaceIdentity>& identities);

  // After the file is known to be gone (removeAll, the data eraser): loaded and empty.
  void markRemoved();

 private:
  SealedFile file_;
  Vault& vault_;
  std::function<TimePoint()> clock_;
  std::vector<FaceIdentity> identities_;
  bool isLoaded_ = false;
  std::optional<std::string> loadFailure_;
};

}  // namespace quorvale

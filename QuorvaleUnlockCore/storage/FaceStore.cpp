#include "QuorvaleUnlockCore/storage/FaceStore.h"

#include <algorithm>

#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale {

std::string trimmedName(std::string_view name) {
  // A malformed byte is kept as it is: it counts as no space.
  return std::string(TextOrder::trimWhere(name, TextOrder::isWhiteSpace));
}

FaceStore::FaceStore(std::filesystem::path file, Vault& vault, std::function<TimePoint()> clock)
    : file_(std::move(file), VaultPurpose::faces), vault_(vault), clock_(std::move(clock)) {}

std::vector<FaceIdentity> FaceStore::enabledIdentities() const {
  std::vector<FaceIdentity> enabled;
  std::copy_if(identities_.begin(), identities_.end(), std::back_inserter(enabled),
               [](const FaceIdentity& identity) { return identity.isEnabled; });
  return enabled;
}

FaceStore::Reading FaceStore::read(const SealedFile& file, const Vault& vault) {
  if (!file.exists()) return std::nullopt;
  auto plaintext = file.read(vault);
  if (!plaintext) return std::unexpected(plaintext.error());
  // Gone between the check and the read: the same as no file.
  if (!plaintext->has_value()) return std::vector<FaceIdentity>{};
  const SecretBytes& bytes = **plaintext;
  auto list = decodeFaceIdentities(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!list) return std::unexpected(list.error());
  return std::move(*list);
}

std::expected<void, StorageError> FaceStore::load() { return adopt(read(file_, vault_)); }

std::expected<void, StorageError> FaceStore::adopt(Reading reading) {
  if (reading && !reading->has_value()) {
    markRemoved();
    return {};
  }
  if (reading) {
    identities_ = std::move(**reading);
    isLoaded_ = true;
    loadFailure_.reset();
    return {};
  }
  if (const auto* vaultError = std::get_if<VaultError>(&reading.error());
      vaultError && *vaultError == VaultError::locked) {
    return std::unexpected(reading.error());
  }
  const std::string description = message(reading.error());
  identities_.clear();
  isLoaded_ = false;
  loadFailure_ = description;
  return std::unexpected(FaceStoreError::unreadable(description));
}

std::expected<void, StorageError> FaceStore::save(const std::vector<FaceIdentity>& identities) {
  if (!isLoaded_) {
    if (loadFailure_) return std::unexpected(FaceStoreError::unreadable(*loadFailure_));
    return std::unexpected(FaceStoreError::notLoaded());
  }
  auto json = encodeFaceIdentities(identities);
  if (!json) return std::unexpected(json.error());
  auto written = file_.write(std::span(reinterpret_cast<const std::uint8_t*>(json->data()), json->size()), vault_);
  if (!written) return written;
  identities_ = identities;
  return {};
}

std::expected<FaceIdentity, StorageError> FaceStore::add(std::optional<Uuid> id, std::string_view name,
                                                         std::vector<FaceSample> samples, std::string modelIdentifier,
                                                         std::int64_t dimension) {
  const std::string trimmed = trimmedName(name);
  if (samples.empty()) return std::unexpected(FaceStoreError::emptyEnrolment());
  std::vector<FaceIdentity> list = identities_;
  auto existing =
      id ? std::find_if(list.begin(), list.end(), [&](const FaceIdentity& i) { return i.id == *id; }) : list.end();
  FaceIdentity stored;
  if (existing != list.end()) {
    if (!trimmed.empty()) existing->name = trimmed;
    existing->samples = std::move(samples);
    existing->modelIdentifier = std::move(modelIdentifier);
    existing->dimension = dimension;
    stored = *existing;
  } else {
    stored.id = Uuid::random();
    stored.name = trimmed.empty() ? "Face" : trimmed;
    stored.samples = std::move(samples);
    stored.modelIdentifier = std::move(modelIdentifier);
    stored.dimension = dimension;
    stored.createdAt = clock_();
    stored.isEnabled = true;
    list.push_back(stored);
  }
  if (auto saved = save(list); !saved) return std::unexpected(saved.error());
  return stored;
}

std::expected<void, StorageError> FaceStore::setEnabled(bool enabled, const Uuid& id) {
  std::vector<FaceIdentity> list = identities_;
  auto it = std::find_if(list.begin(), list.end(), [&](const FaceIdentity& i) { return i.id == id; });
  if (it == list.end()) return {};
  it->isEnabled = enabled;
  return save(list);
}

std::expected<void, StorageError> FaceStore::rename(const Uuid& id, std::string_view name) {
  const std::string trimmed = trimmedName(name);
  if (trimmed.empty()) return {};
  std::vector<FaceIdentity> list = identities_;
  auto it = std::find_if(list.begin(), list.end(), [&](const FaceIdentity& i) { return i.id == id; });
  if (it == list.end()) return {};
  it->name = trimmed;
  return save(list);
}

std::expected<void, StorageError> FaceStore::remove(const Uuid& id) {
  std::vector<FaceIdentity> list = identities_;
  std::erase_if(list, [&](const FaceIdentity& i) { return i.id == id; });
  return save(list);
}

std::expected<void, StorageError> FaceStore::removeAll() {
  if (auto removed = file_.remove(); !removed) return removed;
  markRemoved();
  return {};
}

void FaceStore::markRemoved() {
  identities_.clear();
  isLoaded_ = true;
  loadFailure_.reset();
}

}  // namespace quorvale

#include "QuorvaleUnlockCore/storage/FaceStore.h"

#include <algorithm>

namespace quorvale {

namespace {
// Decodes one UTF-8 code point at `i`; malformed bytes count as one non-space unit.
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[i]);
  auto continuation = [&](std::size_t k) {
    return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
  if (byte < 0x80) {
    length = 1;
    return byte;
  }
  if ((byte & 0xE0) == 0xC0 && continuation(1)) {
    length = 2;
    return (char32_t(byte & 0x1F) << 6) | at(1);
  }
  if ((byte & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    length = 3;
    return (char32_t(byte & 0x0F) << 12) | (at(1) << 6) | at(2);
  }
  if ((byte & 0xF8) == 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
    length = 4;
    return (char32_t(byte & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
  }
  length = 1;
  return 0xFFFD;
}

bool isSpaceOrLineBreak(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
}  // namespace

std::string trimmedName(std::string_view name) {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last non-space code point
  bool seen = false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length = 1;
    const char32_t c = codePointAt(name, i, length);
    if (!isSpaceOrLineBreak(c)) {
      if (!seen) start = i;
      seen = true;
      end = i + length;
    }
    i += length;
  }
  return seen ? std::string(name.substr(start, end - start)) : std::string();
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

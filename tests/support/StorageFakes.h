#pragma once
// Pretend services behind the storage interfaces: an in-memory key store whose failures can be
// switched on, an owner check that answers as told, and a keystroke injector that records.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale::test {

class InMemoryKeyStore final : public VaultKeyStore {
 public:
  std::optional<std::vector<std::uint8_t>> item;
  std::optional<KeychainError> loadError, saveError, deleteError;
  // When set, loadKey answers these bytes instead of the item's.
  std::optional<std::vector<std::uint8_t>> readBackOverride;
  int saves = 0, deletes = 0;

  // When set, hasKey answers this whatever the item.
  std::optional<bool> hasKeyOverride;

  bool hasKey() override { return hasKeyOverride.value_or(item.has_value()); }
  std::expected<std::optional<SecretBytes>, KeychainError> loadKey() override {
    if (loadError) return std::unexpected(*loadError);
    if (readBackOverride) return std::optional<SecretBytes>(SecretBytes(*readBackOverride));
    if (!item) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(SecretBytes(*item));
  }
  std::expected<void, KeychainError> saveKey(std::span<const std::uint8_t> bytes) override {
    ++saves;
    if (saveError) return std::unexpected(*saveError);
    item = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, KeychainError> deleteKey() override {
    ++deletes;
    if (deleteError) return std::unexpected(*deleteError);
    item.reset();
    return {};
  }
};

// Answers every check with `answer`; when `gated`, each check waits until release() is called.
class AnsweringOwnerCheck final : public OwnerCheck {
 public:
  std::expected<void, OwnerCheckError> answer{};
  bool gated = false;

  std::expected<void, OwnerCheckError> authenticate(const std::string& reason) override {
    std::unique_lock guard(mutex_);
    reasons.push_back(reason);
    ++started_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !gated || released_; });
    released_ = false;
    return answer;
  }
  int started() {
    std::lock_guard guard(mutex_);
    return started_;
  }
  void waitUntilStarted(int count) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return started_ >= count; });
  }
  void release() {
    std::lock_guard guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> reasons;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

// Keeps what it was asked to type; stops with notLocked when stillLocked says no, as a real one does.
class RecordingInjector final : public KeystrokeInjecting {
 public:
  std::optional<KeystrokeError> failWith;
  std::vector<std::string> typed;

  std::expected<void, KeystrokeError> type(std::span<const std::uint8_t> password,
                                           const std::function<bool()>& stillLocked) override {
    if (failWith) return std::unexpected(*failWith);
    if (!stillLocked()) return std::unexpected(KeystrokeError::notLocked);
    typed.emplace_back(password.begin(), password.end());
    return {};
  }
  bool hasAccessibility() const override { return true; }
};

}  // namespace quorvale::test

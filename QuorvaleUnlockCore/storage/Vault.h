#pragma once
// The one holder of the key that seals the saved faces and password: the key lives in memory only
// while unlocked, comes from a key store after an owner check, and seals boxes bound to a purpose.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleUnlockCore/storage/SecretBytes.h"

namespace quorvale {

enum class VaultPurpose { faces, password };

enum class VaultError { locked, keyMissingButDataExists, badKey, sealFailed, openFailed, unknownFormat };

std::string_view message(VaultError error);

// The key store's failures: a status from the secret service (its code and its own text) or an item
// whose content is not what was stored.
struct KeychainError {
  enum class Kind { status, unexpectedData };
  Kind kind = Kind::status;
  std::int32_t code = 0;
  std::string systemMessage;  // the service's text for the code; may be empty

  static KeychainError status(std::int32_t code, std::string systemMessage = {}) {
    return {Kind::status, code, std::move(systemMessage)};
  }
  static KeychainError unexpectedData() { return {Kind::unexpectedData, 0, {}}; }
  std::string message() const;
  friend bool operator==(const KeychainError& a, const KeychainError& b) {
    return a.kind == b.kind && (a.kind == Kind::unexpectedData || a.code == b.code);
  }
};

// The owner check's failures. `failed` is the system's own refusal (a wrong password, too many
// tries), passed on with its text rather than folded into `unavailable` or `cancelled`.
// `tooManyAttempts` is our own wait after repeated wrong passwords (`retryAfter` seconds, the
// password was not asked; `text`, when set, says why the count can't be kept); `accountRefused` is a right password for
// an account that may not be used now (expired, locked, its password to be changed), with the system's text.
struct OwnerCheckError {
  enum class Kind { unavailable, cancelled, failed, tooManyAttempts, accountRefused };
  Kind kind = Kind::unavailable;
  std::string text;
  Duration retryAfter = 0;

  static OwnerCheckError unavailable(std::string text) { return {Kind::unavailable, std::move(text)}; }
  static OwnerCheckError cancelled() { return {Kind::cancelled, {}}; }
  static OwnerCheckError failed(std::string text) { return {Kind::failed, std::move(text)}; }
  static OwnerCheckError tooManyAttempts(Duration retryAfter, std::string note = {}) {
    return {Kind::tooManyAttempts, std::move(note), retryAfter};
  }
  static OwnerCheckError accountRefused(std::string text) { return {Kind::accountRefused, std::move(text)}; }
  std::string message() const;
  friend bool operator==(const OwnerCheckError& a, const OwnerCheckError& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::cancelled) return true;
    if (a.kind == Kind::tooManyAttempts) return a.retryAfter == b.retryAfter;
    return a.text == b.text;
  }
};

// Why an unlock attempt failed: the owner check's or the key store's error unchanged, or the key rule's.
struct VaultUnlockError {
  std::variant<OwnerCheckError, KeychainError, VaultError> error;
  std::string message() const;
  friend bool operator==(const VaultUnlockError&, const VaultUnlockError&) = default;
};

class VaultKeyStore {
 public:
  virtual ~VaultKeyStore() = default;
  // Never fails and never prompts; a store that cannot answer says false.
  virtual bool hasKey() = 0;
  // None when no item exists.
  virtual std::expected<std::optional<SecretBytes>, KeychainError> loadKey() = 0;
  // Creates the item or replaces its bytes.
  virtual std::expected<void, KeychainError> saveKey(std::span<const std::uint8_t> bytes) = 0;
  // Removing an item that does not exist succeeds.
  virtual std::expected<void, KeychainError> deleteKey() = 0;
};

class OwnerCheck {
 public:
  virtual ~OwnerCheck() = default;
  // Blocks until the owner is confirmed or refused; called on the vault's attempt thread.
  virtual std::expected<void, OwnerCheckError> authenticate(const std::string& reason) = 0;
};

// 256 bits, zeroed whenever a copy goes away.
struct VaultKey {
  std::array<std::uint8_t, 32> bytes{};
  VaultKey() = default;
  VaultKey(const VaultKey&) = default;
  VaultKey& operator=(const VaultKey&) = default;
  ~VaultKey();
};

class Vault {
 public:
  using UnlockResult = std::expected<void, VaultUnlockError>;
  using Clock = std::function<TimePoint()>;
  using Observer = std::function<void(Vault&)>;

  static constexpr std::uint8_t formatByte = 1;
  static constexpr std::string_view didChangeNotification = "app.kelpmarrows.unlock.vault.didChange";

  // Ends the observer's registration when it goes.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    ~Observation();

   private:
    friend class Vault;
    struct Registry;
    void end();
    Observation(std::weak_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
    std::weak_ptr<Registry> registry_;
    std::uint64_t id_ = 0;
  };

  Vault(std::shared_ptr<VaultKeyStore> keyStore, std::shared_ptr<OwnerCheck> ownerCheck,
        std::function<bool()> hasEncryptedData, Clock clock = systemNow);
  ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  bool isUnlocked() const;
  std::optional<TimePoint> lastActivityAt() const;
  static bool isIdle(std::optional<TimePoint> lastActivityAt, TimePoint now, std::optional<Duration> limit);

  // Runs the owner check and the key rule on a background thread; callers that arrive while an
  // attempt runs share it (and its result). Returns a ready success when already unlocked.
  // `ownerConfirmed`: the caller has just confirmed the owner as the check would (the same system
  // service, the typed login password), so the check is not asked again.
  std::shared_future<UnlockResult> unlock(const std::string& reason, bool ownerConfirmed = false);
  // The same, and `then` with the result on the attempt's worker once it is in (already unlocked: next on
  // that worker); never once the vault is gone.
  void unlock(const std::string& reason, bool ownerConfirmed, std::function<void(const UnlockResult&)> then);
  void lock() { replaceKey(std::nullopt); }
  // The only writer of the key; announces a change between locked and unlocked.
  void replaceKey(std::optional<VaultKey> key);
  // Deletes the key from the store, then locks; on failure the key in memory stays.
  std::expected<void, KeychainError> forgetKey();
  void noteActivity();

  std::expected<std::vector<std::uint8_t>, VaultError> seal(std::span<const std::uint8_t> plaintext,
                                                            VaultPurpose purpose) const;
  std::expected<SecretBytes, VaultError> open(std::span<const std::uint8_t> box, VaultPurpose purpose) const;
  static std::vector<std::uint8_t> associatedData(VaultPurpose purpose);

  VaultKeyStore& keyStore() const { return *keyStore_; }

  // Observers of `didChangeNotification`, called on the given loop (whichever thread changed the
  // vault); none is called once its observation ended or the vault is gone.
  [[nodiscard]] Observation observeChanges(MainLoop& loop, Observer observer);

 private:
  UnlockResult performUnlock(const std::string& reason, bool ownerConfirmed);
  UnlockResult loadOrCreateKey();
  std::optional<VaultKey> copyKey() const;
  void postDidChange();

  const std::shared_ptr<VaultKeyStore> keyStore_;
  const std::shared_ptr<OwnerCheck> ownerCheck_;
  const std::function<bool()> hasEncryptedData_;
  const Clock clock_;

  mutable std::mutex mutex_;
  SecretBytes key_;  // empty while locked
  std::optional<TimePoint> lastActivityAt_;
  std::optional<std::shared_future<UnlockResult>> unlocking_;

  std::shared_ptr<Observation::Registry> observers_;
  // Runs the attempts; gone first, so an attempt never outlives the rest.
  Worker attempts_{"unlock.vault", WorkerPool::waiting};
};

}  // namespace quorvale

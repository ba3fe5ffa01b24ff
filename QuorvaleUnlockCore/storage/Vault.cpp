#include "QuorvaleUnlockCore/storage/Vault.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace quorvale {

namespace {
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 16;

constexpr std::size_t kNearStack = 64 * 1024;

// Overwrites the stack just below the caller, including the part page the frame sits in.
[[gnu::noinline]] void scrubNearStack() {
  std::array<std::uint8_t, kNearStack + 8 * 1024> area;
  OPENSSL_cleanse(area.data(), area.size());
}

// Drops every page of this thread's stack further down than that, as deep as the attempt went (the
// key store's calls run deep into libraries): a dropped private page reads back as zeros.
[[gnu::noinline]] void dropDeepStack() {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
  void* base = nullptr;
  std::size_t size = 0;
  const bool known = ::pthread_attr_getstack(&attributes, &base, &size) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!known || base == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const auto low = (reinterpret_cast<std::uintptr_t>(base) + page - 1) & ~(page - 1);
  if (here < low + kNearStack) return;
  const std::uintptr_t high = (here - kNearStack) & ~(page - 1);
  if (high > low) ::madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
}

// The finished attempt thread's stack holds nothing of the key: neither the copies the key's code
// made nor what the cipher, the key store's libraries or the dynamic linker spilled.
[[gnu::noinline]] void scrubStack() {
  dropDeepStack();
  scrubNearStack();
}

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};
}  // namespace

std::string_view message(VaultError error) {
  switch (error) {
    case VaultError::locked:
      return "Quorvale Unlock needs your password first.";
    case VaultError::keyMissingButDataExists:
      return "The key for your saved face and password is missing, but they\u2019re still saved. Nothing was "
             "deleted. Remove them in Settings to start again.";
    case VaultError::badKey:
      return "The saved key isn\u2019t a key Quorvale Unlock made.";
    case VaultError::sealFailed:
      return "Couldn\u2019t encrypt.";
    case VaultError::openFailed:
      return "Couldn\u2019t decrypt: the saved data may be damaged.";
    case VaultError::unknownFormat:
      return "The saved data is in a format this version doesn\u2019t know.";
  }
  return "Couldn\u2019t decrypt: the saved data may be damaged.";
}

std::string KeychainError::message() const {
  if (kind == Kind::unexpectedData) return "The keyring item isn\u2019t in the expected format.";
  if (systemMessage.empty()) return fmt::format("Keyring: error {}", code);
  return "Keyring: " + systemMessage;
}

std::string OwnerCheckError::message() const {
  switch (kind) {
    case Kind::unavailable:
      return "Linux can\u2019t check it\u2019s you right now. " + text;
    case Kind::cancelled:
      return "Cancelled.";
    case Kind::failed:
      return text;
    case Kind::tooManyAttempts: {
      const auto seconds = static_cast<long long>(std::ceil(std::max(retryAfter, 1.0)));
      const std::string note = text.empty() ? text : " " + text;
      if (seconds < 120) return fmt::format("Too many wrong passwords. Try again in {} seconds.{}", seconds, note);
      return fmt::format("Too many wrong passwords. Try again in {} minutes.{}", (seconds + 59) / 60, note);
    }
    case Kind::accountRefused:
      return "Your account can’t be used right now. " + text;
  }
  return text;
}

std::string VaultUnlockError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, VaultError>) {
          return std::string(quorvale::message(e));
        } else {
          return e.message();
        }
      },
      error);
}

VaultKey::~VaultKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

struct Vault::Observation::Registry {
  std::mutex mutex;
  std::uint64_t nextID = 1;
  struct Entry {
    MainLoop* loop;
    Observer observer;
  };
  std::map<std::uint64_t, Entry> observers;
};

Vault::Observation& Vault::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    end();
    registry_ = std::move(other.registry_);
    id_ = other.id_;
    other.registry_.reset();
  }
  return *this;
}

Vault::Observation::~Observation() { end(); }

void Vault::Observation::end() {
  if (auto registry = registry_.lock()) {
    std::lock_guard guard(registry->mutex);
    registry->observers.erase(id_);
  }
  registry_.reset();
}

Vault::Vault(std::shared_ptr<VaultKeyStore> keyStore, std::shared_ptr<OwnerCheck> ownerCheck,
             std::function<bool()> hasEncryptedData, Clock clock)
    : keyStore_(std::move(keyStore)),
      ownerCheck_(std::move(ownerCheck)),
      hasEncryptedData_(std::move(hasEncryptedData)),
      clock_(std::move(clock)),
      observers_(std::make_shared<Observation::Registry>()) {}

Vault::~Vault() = default;

bool Vault::isUnlocked() const {
  std::lock_guard guard(mutex_);
  return !key_.empty();
}

std::optional<TimePoint> Vault::lastActivityAt() const {
  std::lock_guard guard(mutex_);
  return lastActivityAt_;
}

bool Vault::isIdle(std::optional<TimePoint> lastActivityAt, TimePoint now, std::optional<Duration> limit) {
  if (!limit || !lastActivityAt) return false;
  return now - *lastActivityAt >= *limit;
}

std::shared_future<Vault::UnlockResult> Vault::unlock(const std::string& reason, bool ownerConfirmed) {
  if (isUnlocked()) {
    std::promise<UnlockResult> done;
    done.set_value({});
    return done.get_future().share();
  }
  std::lock_guard guard(mutex_);
  if (unlocking_) return *unlocking_;
  auto promise = std::make_shared<std::promise<UnlockResult>>();
  std::shared_future<UnlockResult> attempt = promise->get_future().share();
  unlocking_ = attempt;
  // Posted while the mutex is held, so the attempt cannot clear `unlocking_` before it is stored.
  attempts_.post([this, reason, ownerConfirmed, promise] {
    UnlockResult result = performUnlock(reason, ownerConfirmed);
    scrubStack();
    {
      std::lock_guard inner(mutex_);
      unlocking_.reset();
    }
    promise->set_value(std::move(result));
  });
  return attempt;
}

void Vault::unlock(const std::string& reason, bool ownerConfirmed, std::function<void(const UnlockResult&)> then) {
  auto attempt = unlock(reason, ownerConfirmed);
  // After the attempt on the same worker, so the result is in when this runs.
  attempts_.post([attempt, then = std::move(then)] { then(attempt.get()); });
}

Vault::UnlockResult Vault::performUnlock(const std::string& reason, bool ownerConfirmed) {
  if (isUnlocked()) return {};
  if (ownerConfirmed) return loadOrCreateKey();
  if (auto confirmed = ownerCheck_->authenticate(reason); !confirmed) {
    return std::unexpected(VaultUnlockError{confirmed.error()});
  }
  return loadOrCreateKey();
}

Vault::UnlockResult Vault::loadOrCreateKey() {
  auto fail = [](auto error) { return std::unexpected(VaultUnlockError{error}); };
  if (keyStore_->hasKey()) {
    auto loaded = keyStore_->loadKey();
    if (!loaded) return fail(loaded.error());
    if (!loaded->has_value()) return fail(VaultError::keyMissingButDataExists);
    const SecretBytes& bytes = **loaded;
    VaultKey key;
    if (bytes.size() != key.bytes.size()) return fail(VaultError::badKey);
    std::copy(bytes.span().begin(), bytes.span().end(), key.bytes.begin());
    replaceKey(key);
    return {};
  }
  if (hasEncryptedData_ && hasEncryptedData_()) return fail(VaultError::keyMissingButDataExists);

  VaultKey key;
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return fail(VaultError::sealFailed);
  if (auto saved = keyStore_->saveKey(key.bytes); !saved) return fail(saved.error());
  auto readBack = keyStore_->loadKey();
  if (!readBack) return fail(readBack.error());
  if (!readBack->has_value() || (*readBack)->size() != key.bytes.size() ||
      CRYPTO_memcmp((*readBack)->data(), key.bytes.data(), key.bytes.size()) != 0) {
    return fail(VaultError::badKey);
  }
  replaceKey(key);
  return {};
}

void Vault::replaceKey(std::optional<VaultKey> key) {
  bool flipped = false;
  {
    std::lock_guard guard(mutex_);
    flipped = key.has_value() == key_.empty();
    // The long-lived copy sits on pages a core dump leaves out; the argument's copy is wiped as it goes.
    key_ = key ? SecretBytes(std::span<const std::uint8_t>(key->bytes)) : SecretBytes();
    if (!key_.empty()) {
      lastActivityAt_ = clock_();
    } else {
      lastActivityAt_.reset();
    }
  }
  if (flipped) postDidChange();
}

std::expected<void, KeychainError> Vault::forgetKey() {
  if (auto deleted = keyStore_->deleteKey(); !deleted) return deleted;
  replaceKey(std::nullopt);
  return {};
}

void Vault::noteActivity() {
  std::lock_guard guard(mutex_);
  if (!key_.empty()) lastActivityAt_ = clock_();
}

std::optional<VaultKey> Vault::copyKey() const {
  std::lock_guard guard(mutex_);
  if (key_.empty()) return std::nullopt;
  std::optional<VaultKey> key(std::in_place);
  std::copy(key_.span().begin(), key_.span().end(), key->bytes.begin());
  return key;
}

std::vector<std::uint8_t> Vault::associatedData(VaultPurpose purpose) {
  // Fixed for good: changing either text makes every existing box of that purpose unreadable.
  std::string_view text = purpose == VaultPurpose::faces ? "app.kelpmarrows.unlock.vault/faces/v1"
                                                         : "app.kelpmarrows.unlock.vault/password/v1";
  return {text.begin(), text.end()};
}

std::expected<std::vector<std::uint8_t>, VaultError> Vault::seal(std::span<const std::uint8_t> plaintext,
                                                                 VaultPurpose purpose) const {
  const std::optional<VaultKey> key = copyKey();
  if (!key) return std::unexpected(VaultError::locked);

  std::vector<std::uint8_t> box(1 + kNonceLength + plaintext.size() + kTagLength);
  box[0] = formatByte;
  std::uint8_t* nonce = box.data() + 1;
  std::uint8_t* ciphertext = nonce + kNonceLength;
  std::uint8_t* tag = ciphertext + plaintext.size();
  if (RAND_bytes(nonce, static_cast<int>(kNonceLength)) != 1) return std::unexpected(VaultError::sealFailed);

  const auto aad = associatedData(purpose);
  CipherContext c;
  int length = 0;
  bool ok = c.ctx != nullptr && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLength), nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->bytes.data(), nonce) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && !plaintext.empty()) {
    ok = EVP_EncryptUpdate(c.ctx, ciphertext, &length, plaintext.data(), static_cast<int>(plaintext.size())) == 1;
  }
  ok = ok && EVP_EncryptFinal_ex(c.ctx, ciphertext + plaintext.size(), &length) == 1 &&
       EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength), tag) == 1;
  if (!ok) return std::unexpected(VaultError::sealFailed);
  return box;
}

std::expected<SecretBytes, VaultError> Vault::open(std::span<const std::uint8_t> box, VaultPurpose purpose) const {
  const std::optional<VaultKey> key = copyKey();
  if (!key) return std::unexpected(VaultError::locked);
  if (box.empty()) return std::unexpected(VaultError::openFailed);
  if (box[0] != formatByte) return std::unexpected(VaultError::unknownFormat);
  const auto combined = box.subspan(1);
  if (combined.size() < kNonceLength + kTagLength) return std::unexpected(VaultError::openFailed);

  const std::size_t plaintextLength = combined.size() - kNonceLength - kTagLength;
  const std::uint8_t* nonce = combined.data();
  const std::uint8_t* ciphertext = nonce + kNonceLength;
  std::array<std::uint8_t, kTagLength> tag{};
  std::copy_n(ciphertext + plaintextLength, kTagLength, tag.begin());

  // Wiped on every path by its destructor, so unauthenticated plaintext never lingers.
  SecretBytes plaintext(plaintextLength);
  const auto aad = associatedData(purpose);
  CipherContext c;
  int length = 0;
  bool ok = c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLength), nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->bytes.data(), nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1;
  if (ok && plaintextLength > 0) {
    ok = EVP_DecryptUpdate(c.ctx, plaintext.data(), &length, ciphertext, static_cast<int>(plaintextLength)) == 1;
  }
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag.data()) == 1;
  std::uint8_t finalBlock[16];
  ok = ok && EVP_DecryptFinal_ex(c.ctx, finalBlock, &length) == 1;
  if (!ok) return std::unexpected(VaultError::openFailed);
  return plaintext;
}

Vault::Observation Vault::observeChanges(MainLoop& loop, Observer observer) {
  std::lock_guard guard(observers_->mutex);
  const std::uint64_t id = observers_->nextID++;
  observers_->observers.emplace(id, Observation::Registry::Entry{&loop, std::move(observer)});
  return Observation(observers_, id);
}

void Vault::postDidChange() {
  std::vector<std::pair<MainLoop*, std::uint64_t>> targets;
  {
    std::lock_guard guard(observers_->mutex);
    for (const auto& [id, entry] : observers_->observers) targets.emplace_back(entry.loop, id);
  }
  // The registry lives exactly as long as the vault, and both go on the loop's thread.
  std::weak_ptr<Observation::Registry> registry = observers_;
  for (const auto& [loop, id] : targets) {
    loop->post([this, registry, id = id] {
      auto live = registry.lock();
      if (!live) return;
      Observer observer;
      {
        std::lock_guard guard(live->mutex);
        auto found = live->observers.find(id);
        if (found == live->observers.end()) return;
        observer = found->second.observer;
      }
      observer(*this);
    });
  }
}

}  // namespace quorvale

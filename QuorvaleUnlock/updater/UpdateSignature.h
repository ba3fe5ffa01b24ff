#pragma once
// The one gate in front of installing an update: an archive becomes a VerifiedUpdate only when its
// Ed25519 signature checks out against the build's signing key, and installers take nothing else.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

enum class UpdateSignatureError { badKey, badSignature, mismatch };
std::string_view message(UpdateSignatureError error);

class VerifiedUpdate {
 public:
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  friend std::expected<VerifiedUpdate, UpdateSignatureError> verifyUpdate(std::vector<std::uint8_t>, std::string_view,
                                                                          std::string_view);
  explicit VerifiedUpdate(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

// publicKey: the raw 32-byte Ed25519 key in base64; signature: the raw 64-byte signature in base64.
std::expected<VerifiedUpdate, UpdateSignatureError> verifyUpdate(std::vector<std::uint8_t> archive,
                                                                 std::string_view signatureBase64,
                                                                 std::string_view publicKeyBase64);

class UpdateInstalling {
 public:
  virtual ~UpdateInstalling() = default;
  virtual std::expected<void, std::string> install(const VerifiedUpdate& update) = 0;
};

}  // namespace quorvale

#include "QuorvaleUnlock/updater/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "QuorvaleKit/foundation/CanonicalJson.h"

namespace quorvale {

std::string_view message(UpdateSignatureError error) {
  switch (error) {
    case UpdateSignatureError::badKey:
      return "The update signing key is not valid.";
    case UpdateSignatureError::badSignature:
      return "The update\u2019s signature is not readable.";
    case UpdateSignatureError::mismatch:
      return "The update\u2019s signature does not match; it was not installed.";
  }
  return "The update could not be verified.";
}

namespace {
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t expectedSize) {
  std::string clean;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ') clean.push_back(c);
  }
  if (clean.empty()) return std::nullopt;
  auto out = CanonicalJson::fromBase64(clean);
  if (!out || out->size() != expectedSize) return std::nullopt;
  return out;
}
}  // namespace

std::expected<VerifiedUpdate, UpdateSignatureError> verifyUpdate(std::vector<std::uint8_t> archive,
                                                                 std::string_view signatureBase64,
                                                                 std::string_view publicKeyBase64) {
  const auto key = decodeBase64(publicKeyBase64, 32);
  if (!key) return std::unexpected(UpdateSignatureError::badKey);
  const auto signature = decodeBase64(signatureBase64, 64);
  if (!signature) return std::unexpected(UpdateSignatureError::badSignature);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), &EVP_PKEY_free);
  if (!pkey) return std::unexpected(UpdateSignatureError::badKey);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return std::unexpected(UpdateSignatureError::badKey);
  const int ok = EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), archive.data(), archive.size());
  if (ok != 1) return std::unexpected(UpdateSignatureError::mismatch);
  return VerifiedUpdate(std::move(archive));
}

}  // namespace quorvale

#include "QuorvaleUnlockCore/storage/SecretBytes.h"

#include <openssl/crypto.h>

namespace quorvale {

void wipeBytes(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void SecretBytes::wipe() { wipeBytes(bytes_); }

}  // namespace quorvale

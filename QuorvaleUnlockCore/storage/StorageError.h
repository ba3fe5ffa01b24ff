#pragma once
// The failures of the sealed files and the stores built on them, passed through unchanged to the
// caller, which shows `message()`. No text here ever carries a secret.

#include <string>
#include <variant>

#include "QuorvaleKit/foundation/FileError.h"
#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale {

struct FaceStoreError {
  enum class Kind { unreadable, notLoaded, emptyEnrolment };
  Kind kind = Kind::notLoaded;
  std::string text;  // for unreadable: the underlying failure's description

  static FaceStoreError unreadable(std::string text) { return {Kind::unreadable, std::move(text)}; }
  static FaceStoreError notLoaded() { return {Kind::notLoaded, {}}; }
  static FaceStoreError emptyEnrolment() { return {Kind::emptyEnrolment, {}}; }
  std::string message() const;
  friend bool operator==(const FaceStoreError&, const FaceStoreError&) = default;
};

enum class CredentialError { empty, none };
std::string_view message(CredentialError error);

using StorageError =
    std::variant<VaultError, FileError, FaceCodecError, FaceStoreError, CredentialError, KeystrokeError>;
std::string message(const StorageError& error);

}  // namespace quorvale

#pragma once
// The failures of the sealed files and the stores built on them, passed through unchanged to the
// caller, which shows `message()`. No text here ever carries a secret.

#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/storage/Vault.h"

#include <string>
#include <variant>

namespace quorvale {

// A failed file-system call: errno, what was being done and the file's name.
struct FileError {
  int code = 0;
  std::string operation;  // "read", "write", "remove", "create the folder for"
  std::string path;

  std::string message() const;
  friend bool operator==(const FileError&, const FileError&) = default;
};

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

#include "QuorvaleUnlockCore/storage/StorageError.h"

#include <fmt/format.h>

namespace quorvale {

std::string FaceStoreError::message() const {
  switch (kind) {
    case Kind::unreadable:
      return "Your saved face couldn\u2019t be read, so nothing was changed (writing now would replace it). " + text;
    case Kind::notLoaded:
      return "Your saved face hasn\u2019t been opened yet.";
    case Kind::emptyEnrolment:
      return "Nothing was captured.";
  }
  return "Your saved face hasn\u2019t been opened yet.";
}

std::string_view message(CredentialError error) {
  switch (error) {
    case CredentialError::empty:
      return "The password is empty.";
    case CredentialError::none:
      return "No password is saved.";
  }
  return "No password is saved.";
}

std::string message(const StorageError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_enum_v<T>) {
          return std::string(quorvale::message(e));
        } else {
          return e.message();
        }
      },
      error);
}

}  // namespace quorvale

#pragma once
// One PAM authentication of one user through the project's own service file, answering the
// hidden prompts from a caller-supplied source. Used by the owner check and the password check.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/storage/SecretBytes.h"

namespace quorvale {

struct PamService {
  std::string name = "quorvale-unlock";
  // Where Linux-PAM looks for service files, in its order.
  std::vector<std::filesystem::path> directories = {"/etc/pam.d", "/usr/lib/pam.d"};

  // Without our own file PAM would fall back to "other", whose rules (and failure counters) are not ours.
  bool isInstalled() const;
};

struct PamOutcome {
  // Which step gave `code`: the account is checked only after its password was right.
  enum class Step { start, authenticate, account };
  int code = 0;            // PAM's result of that step
  bool cancelled = false;  // the source gave no answer
  std::string text;        // PAM's text for the code
  Step step = Step::start;

  bool confirmed() const;
  // A right password for an account that may not be used now (expired, locked, its password due).
  bool accountRefused() const { return step == Step::account && code != 0; }
};

// The answer to a hidden prompt: the secret, or none to cancel.
using PamSecretSource = std::function<std::optional<SecretBytes>(const std::string& prompt)>;

// pam_authenticate, then pam_acct_mgmt: a right password of an expired or locked account is no
// confirmation.
PamOutcome authenticateWithPam(const PamService& service, const std::string& user, const PamSecretSource& source);

// Whether the system's user database knows the account, as the record lookup before a check.
bool hasLocalAccount(const std::string& user);
// The text for a check of an account that does not exist.
std::string noLocalAccountText(const std::string& user);

// The short name of the user running this process.
std::string currentUserName();

}  // namespace quorvale

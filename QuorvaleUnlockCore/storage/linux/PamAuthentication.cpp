#include "QuorvaleUnlockCore/storage/linux/PamAuthentication.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorvale {

namespace {
struct Conversation {
  const PamSecretSource* source = nullptr;
  bool cancelled = false;
  bool refused = false;  // an answer PAM cannot carry (a NUL byte inside)
};

void freeResponses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i) {
    if (responses[i].resp != nullptr) {
      const std::size_t length = std::strlen(responses[i].resp);
      wipeBytes(std::span(reinterpret_cast<std::uint8_t*>(responses[i].resp), length));
      std::free(responses[i].resp);
    }
  }
  std::free(responses);
}

int converse(int count, const pam_message** messages, pam_response** out, void* data) {
  auto* conversation = static_cast<Conversation*>(data);
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* responses = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (responses == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const pam_message* message = messages[i];
    switch (message->msg_style) {
      case PAM_PROMPT_ECHO_OFF: {
        std::optional<SecretBytes> secret = (*conversation->source)(message->msg ? message->msg : "");
        if (!secret) {
          conversation->cancelled = true;
          freeResponses(responses, count);
          return PAM_CONV_ERR;
        }
        if (std::find(secret->span().begin(), secret->span().end(), std::uint8_t{0}) != secret->span().end()) {
          conversation->refused = true;
          freeResponses(responses, count);
          return PAM_CONV_ERR;
        }
        // PAM frees the answer itself; the modules wipe it before they do.
        auto* copy = static_cast<char*>(std::malloc(secret->size() + 1));
        if (copy == nullptr) {
          freeResponses(responses, count);
          return PAM_BUF_ERR;
        }
        std::memcpy(copy, secret->data(), secret->size());
        copy[secret->size()] = '\0';
        responses[i].resp = copy;
        break;
      }
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        break;
      default:
        // A visible prompt would ask for a user name, which was already given.
        freeResponses(responses, count);
        return PAM_CONV_ERR;
    }
  }
  *out = responses;
  return PAM_SUCCESS;
}
}  // namespace

bool PamOutcome::confirmed() const { return code == PAM_SUCCESS && !cancelled && step == Step::account; }

bool PamService::isInstalled() const {
  std::error_code ec;
  return std::any_of(directories.begin(), directories.end(), [&](const std::filesystem::path& dir) {
    return std::filesystem::is_regular_file(dir / name, ec);
  });
}

PamOutcome authenticateWithPam(const PamService& service, const std::string& user, const PamSecretSource& source) {
  Conversation conversation{&source};
  const pam_conv conv{&converse, &conversation};
  pam_handle_t* handle = nullptr;
  int code = pam_start(service.name.c_str(), user.c_str(), &conv, &handle);
  if (code != PAM_SUCCESS) {
    PamOutcome outcome{code, false, pam_strerror(handle, code), PamOutcome::Step::start};
    if (handle != nullptr) pam_end(handle, code);
    return outcome;
  }
  code = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  PamOutcome outcome{code, conversation.cancelled, pam_strerror(handle, code), PamOutcome::Step::authenticate};
  if (conversation.refused) {
    outcome.code = code = PAM_AUTH_ERR;
    outcome.text = pam_strerror(handle, PAM_AUTH_ERR);
  }
  if (code == PAM_SUCCESS && !outcome.cancelled) {
    code = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    outcome = {code, false, pam_strerror(handle, code), PamOutcome::Step::account};
  }
  pam_end(handle, code);
  return outcome;
}

bool hasLocalAccount(const std::string& user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  return ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
}

std::string noLocalAccountText(const std::string& user) {
  return "There\u2019s no local account named \u201c" + user + "\u201d.";
}

std::string currentUserName() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

}  // namespace quorvale

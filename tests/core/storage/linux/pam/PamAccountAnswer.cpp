// A PAM module for tests whose account step gives the answer its argument names, the way the
// system's modules answer for an expired or locked account; its other steps are not used.

#include <security/pam_modules.h>

#include <cstring>

extern "C" {

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t*, int, int argc, const char** argv) {
  const char* answer = argc > 0 ? argv[0] : "";
  if (std::strcmp(answer, "expired") == 0) return PAM_ACCT_EXPIRED;
  if (std::strcmp(answer, "locked") == 0) return PAM_PERM_DENIED;
  if (std::strcmp(answer, "password-due") == 0) return PAM_NEW_AUTHTOK_REQD;
  if (std::strcmp(answer, "ok") == 0) return PAM_SUCCESS;
  return PAM_SERVICE_ERR;
}

PAM_EXTERN int pam_sm_authenticate(pam_handle_t*, int, int, const char**) { return PAM_IGNORE; }
PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**) { return PAM_IGNORE; }

}  // extern "C"

quorvale_test(LoginKeychainKeyStoreTest.cpp LABELS secrets threads LIBS PkgConfig::LIBSECRET)
quorvale_test(LoginKeychainKeyStoreLockedTest.cpp LABELS secrets LIBS PkgConfig::LIBSECRET)
quorvale_test(LoginKeychainKeyStoreUnavailableTest.cpp LABELS secrets threads LIBS PkgConfig::LIBSECRET)
quorvale_test(DeviceOwnerCheckTest.cpp LABELS pam)
# Leak checks of sanitizer builds: see through GIO's frames to tell its process-long data from ours.
set_tests_properties(LoginKeychainKeyStoreTest LoginKeychainKeyStoreLockedTest LoginKeychainKeyStoreUnavailableTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-gio.supp")
# The account step's answers (expired, locked, password due) come from a module of our own.
add_library(pam_quorvale_account_answer MODULE ${CMAKE_CURRENT_LIST_DIR}/pam/PamAccountAnswer.cpp)
set_target_properties(pam_quorvale_account_answer PROPERTIES PREFIX "")
target_compile_definitions(DeviceOwnerCheckTest PRIVATE
  QUORVALE_PAM_ACCOUNT_ANSWER="$<TARGET_FILE:pam_quorvale_account_answer>")
add_dependencies(DeviceOwnerCheckTest pam_quorvale_account_answer)

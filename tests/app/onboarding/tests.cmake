quorvale_test(UnlockWelcomeTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(EnrolmentCaptureTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(LinuxWelcomePermissionsTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(EnrolmentModelsTest.cpp LABELS models LIBS quorvale_onboarding)
quorvale_test(WelcomePagesTest.cpp LABELS unit LIBS quorvale_onboarding_views)
# The walk includes set-up from a real recording with the real face models, which plays in real time.
quorvale_test(WelcomeWindowTest.cpp LABELS pam models LIBS quorvale_welcome_app Qt6::Test TIMEOUT 900)
quorvale_test(WelcomeWindowControllerTest.cpp LABELS unit LIBS quorvale_onboarding_views Qt6::Test)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set_tests_properties(WelcomeWindowTest WelcomeWindowControllerTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan-fontconfig.supp")

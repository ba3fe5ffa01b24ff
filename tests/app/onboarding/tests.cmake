quorvale_test(UnlockWelcomeTest.cpp LABELS unit LIBS quorvale_test_faces quorvale_onboarding)
quorvale_test(EnrolmentCaptureTest.cpp LABELS unit threads LIBS quorvale_test_faces quorvale_onboarding)
quorvale_test(LinuxWelcomePermissionsTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(EnrolmentModelsTest.cpp LABELS models LIBS quorvale_test_faces quorvale_onboarding)
quorvale_test(WelcomePagesTest.cpp LABELS unit LIBS quorvale_onboarding_views)
# The walk includes set-up from a real recording with the real face models, which plays in real time.
quorvale_test(WelcomeWindowTest.cpp LABELS pam models threads LIBS quorvale_test_faces quorvale_welcome_app Qt6::Test TIMEOUT 900)
quorvale_test(WelcomeWindowControllerTest.cpp LABELS unit LIBS quorvale_onboarding_views Qt6::Test)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set_tests_properties(WelcomeWindowTest WelcomeWindowControllerTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")
quorvale_test(WelcomeWindowX11Test.cpp LABELS x11 LIBS quorvale_onboarding_views Qt6::Test X11::X11 TIMEOUT 60)
# The window's buttons read the desktop's layout from settings in memory, never the machine's own
# (whose backend would start a session bus for the private X server, ended with it at exit).
set_tests_properties(WelcomeWindowX11Test PROPERTIES ENVIRONMENT
  "GSETTINGS_BACKEND=memory;ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")

quorvale_test(LockScreenWindowTest.cpp LABELS unit LIBS QuorvaleKitSystemWidgets)
quorvale_test(ApplicationActivationTest.cpp LABELS unit LIBS QuorvaleKitSystemWidgets Qt6::Test)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set_tests_properties(ApplicationActivationTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")

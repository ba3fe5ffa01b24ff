quorvale_test(UnlockSettingsRouterTest.cpp LABELS unit LIBS quorvale_settings)
quorvale_test(SettingsPagesTest.cpp LABELS unit LIBS quorvale_settings)
quorvale_test(UnlockAcknowledgementsTest.cpp LABELS unit LIBS quorvale_settings)
quorvale_test(SettingsWindowTest.cpp LABELS unit threads LIBS quorvale_settings Qt6::Test ICU::uc ICU::i18n)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set_tests_properties(UnlockAcknowledgementsTest SettingsWindowTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")

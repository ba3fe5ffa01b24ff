quorvale_test(IslandLookTest.cpp LABELS unit LIBS quorvale_overlay)
quorvale_test(CoilGlyphTest.cpp LABELS unit LIBS quorvale_overlay Qt6::Test)
quorvale_test(LockScreenOverlayControllerTest.cpp LABELS unit LIBS quorvale_overlay Qt6::Test)
quorvale_test(OverlayRootTest.cpp LABELS unit LIBS quorvale_overlay Qt6::Test)
quorvale_test(OverlayScreensTest.cpp LABELS unit LIBS quorvale_overlay)
quorvale_test(OverlaySimulationTest.cpp LABELS unit LIBS quorvale_overlay quorvale_unlock_sim)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set_tests_properties(CoilGlyphTest LockScreenOverlayControllerTest OverlayRootTest OverlaySimulationTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")

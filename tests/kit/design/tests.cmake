quorvale_test(HousePaletteTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(QuorvaleMotionTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(HouseSurfacesTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(GlassViewsTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(QuorvaleMarkTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(DrawingTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(QuorvaleHapticsTest.cpp LABELS unit LIBS QuorvaleKitDesign)
quorvale_test(EdgeScrollTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(HouseControlsTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(RowsAndChoicesTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(ColumnRowTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(ColumnPageTest.cpp LABELS unit LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(AppearancePortalTest.cpp LABELS dbus LIBS QuorvaleKitDesign Qt6::Test)
quorvale_test(AppearanceFollowTest.cpp LABELS dbus LIBS QuorvaleKitDesign Qt6::Test)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set_tests_properties(HousePaletteTest QuorvaleMotionTest HouseSurfacesTest GlassViewsTest QuorvaleMarkTest
  DrawingTest QuorvaleHapticsTest EdgeScrollTest HouseControlsTest RowsAndChoicesTest ColumnRowTest
  ColumnPageTest AppearancePortalTest AppearanceFollowTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")
quorvale_test(ReduceMotionTest.cpp LABELS unit LIBS QuorvaleKitDesign PkgConfig::GIO)
# GLib keeps its type system and the settings backend for the life of the process.
set_tests_properties(ReduceMotionTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-gio.supp")
# Scans the sources themselves, which it is told where to find.
quorvale_test(ColourLiteralTest.cpp LABELS unit)
set_tests_properties(ColourLiteralTest PROPERTIES ENVIRONMENT "QUORVALE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

quorvale_test(HouseWelcomePlacementTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(HouseWelcomeStageTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(HouseWelcomeResizerTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(WindowsX11Test.cpp LABELS x11 LIBS QuorvaleKitWindows Qt6::Test X11::X11 TIMEOUT 60)
quorvale_test(SystemSettingsGuideTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(DesktopPictureTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(WelcomeChromeTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(SettingsChromeTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(HouseStepPagesTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(SharedViewServicesTest.cpp LABELS unit LIBS QuorvaleKitWindows)
# Leak checks of sanitizer builds: fontconfig keeps its font caches for the life of the process.
set(windows_test_env
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")
set_tests_properties(HouseWelcomeStageTest SystemSettingsGuideTest WindowsX11Test WelcomeChromeTest SettingsChromeTest
  HouseStepPagesTest SharedViewServicesTest
  PROPERTIES ENVIRONMENT "${windows_test_env}")
# The desktop picture test reads settings from memory, never the machine's own desktop.
set_tests_properties(DesktopPictureTest PROPERTIES ENVIRONMENT "${windows_test_env};GSETTINGS_BACKEND=memory")
quorvale_test(MenuBarClickRulesTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(MenuBarItemClicksTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(MenuBarIconTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(MenuBarPanelWindowTest.cpp LABELS unit LIBS QuorvaleKitWindows Qt6::Test)
quorvale_test(MenuBarSymbolImageTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(TrayStatusItemTest.cpp LABELS unit LIBS QuorvaleKitWindows)
quorvale_test(MenuBarTrayTest.cpp LABELS x11 dbus LIBS QuorvaleKitWindows Qt6::DBus TIMEOUT 60)
quorvale_test(MenuBarX11Test.cpp LABELS x11 LIBS QuorvaleKitWindows X11::X11 X11::Xtst TIMEOUT 60)
set_tests_properties(MenuBarIconTest MenuBarPanelWindowTest MenuBarSymbolImageTest TrayStatusItemTest MenuBarX11Test
  MenuBarTrayTest
  PROPERTIES ENVIRONMENT "${windows_test_env}")
quorvale_test(HouseWindowButtonsTest.cpp LABELS unit LIBS QuorvaleKitWindows)

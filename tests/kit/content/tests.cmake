quorvale_test(SharedColorsTest.cpp LABELS unit)
quorvale_test(SharedToDosTest.cpp LABELS unit)
quorvale_test(PasteboardPrivacyTest.cpp LABELS x11 LIBS QuorvaleKitContentQt)
quorvale_test(SharedCountdownsTest.cpp LABELS unit)

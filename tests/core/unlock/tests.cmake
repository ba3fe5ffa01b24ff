quorvale_test(UnlockSettingsTest.cpp LABELS unit)
quorvale_test(UnlockOnboardingFlowTest.cpp LABELS unit)
quorvale_test(UnlockStatusTest.cpp LABELS unit)
quorvale_test(OverlayLayoutTest.cpp LABELS unit)

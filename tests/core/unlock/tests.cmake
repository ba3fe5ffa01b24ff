quorvale_test(UnlockSettingsTest.cpp LABELS unit)

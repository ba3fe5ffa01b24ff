quorvale_test(UnlockSettingsRouterTest.cpp LABELS unit LIBS quorvale_settings)
quorvale_test(SettingsPagesTest.cpp LABELS unit LIBS quorvale_settings)
quorvale_test(UnlockAcknowledgementsTest.cpp LABELS unit LIBS quorvale_settings)
quorvale_test(SettingsWindowTest.cpp LABELS unit LIBS quorvale_settings Qt6::Test ICU::uc ICU::i18n)

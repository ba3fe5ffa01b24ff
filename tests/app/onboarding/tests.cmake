quorvale_test(UnlockWelcomeTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(EnrolmentCaptureTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(LinuxWelcomePermissionsTest.cpp LABELS unit LIBS quorvale_onboarding)
quorvale_test(EnrolmentModelsTest.cpp LABELS models LIBS quorvale_onboarding)

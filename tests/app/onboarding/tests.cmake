quorvale_test(UnlockWelcomeTest.cpp LABELS unit LIBS quorvale_onboarding)

quorvale_test(UnlockEndToEndTest.cpp LABELS e2e LIBS quorvale_unlock_app TIMEOUT 240)
quorvale_test(UnlockModelTest.cpp LABELS unit LIBS quorvale_unlock_app)
quorvale_test(AppDelegateTest.cpp LABELS unit LIBS quorvale_unlock_app)
quorvale_test(UnlockEndToEndMovingPhotoTest.cpp LABELS e2e LIBS quorvale_unlock_app TIMEOUT 240)

quorvale_test(UnlockEndToEndTest.cpp LABELS e2e LIBS quorvale_unlock_app TIMEOUT 240)

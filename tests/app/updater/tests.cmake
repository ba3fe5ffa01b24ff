quorvale_test(UnlockUpdaterTest.cpp LABELS unit LIBS quorvale_updater OpenSSL::Crypto)

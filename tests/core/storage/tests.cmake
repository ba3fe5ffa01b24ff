quorvale_test(VaultTest.cpp LABELS unit)
quorvale_test(SealedFileTest.cpp LABELS unit)

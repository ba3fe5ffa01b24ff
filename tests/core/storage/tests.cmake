quorvale_test(VaultTest.cpp LABELS unit)

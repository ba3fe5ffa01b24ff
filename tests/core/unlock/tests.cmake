quorvale_test(VaultAutoLockerTest.cpp LABELS unit)
quorvale_test(StoredPasswordTyperTest.cpp LABELS unit)

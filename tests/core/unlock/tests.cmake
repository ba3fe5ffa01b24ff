quorvale_test(UnlockTriggerPolicyTest.cpp LABELS unit)
quorvale_test(UnlockMachineTest.cpp LABELS unit)
quorvale_test(VaultAutoLockerTest.cpp LABELS unit)
quorvale_test(StoredPasswordTyperTest.cpp LABELS unit)

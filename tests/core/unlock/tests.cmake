quorvale_test(UnlockTriggerPolicyTest.cpp LABELS unit)
quorvale_test(UnlockMachineTest.cpp LABELS unit)

quorvale_test(UnlockTriggerPolicyTest.cpp LABELS unit)

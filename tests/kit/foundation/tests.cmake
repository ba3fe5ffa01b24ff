quorvale_test(UuidTest.cpp LABELS unit)
quorvale_test(MainLoopTest.cpp LABELS unit)
quorvale_test(CanonicalJsonTest.cpp LABELS unit)
quorvale_test(DefaultsStoreTest.cpp LABELS unit)

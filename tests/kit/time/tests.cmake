quorvale_test(SharedTimersTest.cpp LABELS unit)

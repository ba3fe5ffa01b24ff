quorvale_test(LaunchReasonTest.cpp LABELS unit)

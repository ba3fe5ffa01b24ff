quorvale_test(KeystrokeInjectorTest.cpp LABELS unit)
quorvale_test(LockMonitorTest.cpp LABELS dbus threads LIBS quorvale_test_logind)
quorvale_test(LockScreenActivityMonitorTest.cpp LABELS unit)
quorvale_test(SpaceKeyMonitorTest.cpp LABELS unit)

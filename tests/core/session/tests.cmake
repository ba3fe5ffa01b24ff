quorvale_test(KeystrokeInjectorTest.cpp LABELS unit)
quorvale_test(LockMonitorTest.cpp LABELS dbus)

quorvale_test(UInputKeystrokeInjectorTest.cpp LABELS unit)
quorvale_test(X11KeystrokeInjectorTest.cpp LABELS x11)
quorvale_test(SessionIdleTimeTest.cpp LABELS x11 dbus)
quorvale_test(XInputSpaceKeyMonitorTest.cpp LABELS x11)

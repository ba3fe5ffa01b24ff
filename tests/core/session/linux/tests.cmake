quorvale_test(UInputKeystrokeInjectorTest.cpp LABELS unit)
quorvale_test(X11KeystrokeInjectorTest.cpp LABELS x11 LIBS quorvale_test_x11)
quorvale_test(SessionIdleTimeTest.cpp LABELS x11 dbus LIBS quorvale_test_x11)
quorvale_test(XInputSpaceKeyMonitorTest.cpp LABELS x11 LIBS quorvale_test_x11)

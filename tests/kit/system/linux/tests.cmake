quorvale_test(SessionActivitySourceTest.cpp LABELS dbus)

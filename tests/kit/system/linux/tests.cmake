quorvale_test(SessionActivitySourceTest.cpp LABELS dbus)
quorvale_test(DBusCallTest.cpp LABELS dbus threads)

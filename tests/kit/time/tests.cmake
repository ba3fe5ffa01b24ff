quorvale_test(SharedTimersTest.cpp LABELS unit)
quorvale_test(PomodoroRunTest.cpp LABELS unit)

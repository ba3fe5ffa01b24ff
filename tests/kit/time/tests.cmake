quorvale_test(SharedTimersTest.cpp LABELS unit)
quorvale_test(PomodoroRunTest.cpp LABELS unit)
quorvale_test(PomodoroEngineTest.cpp LABELS unit)
quorvale_test(FocusDaysTest.cpp LABELS unit)

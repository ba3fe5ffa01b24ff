quorvale_test(SharedTimersTest.cpp LABELS unit)
quorvale_test(PomodoroRunTest.cpp LABELS unit)
quorvale_test(PomodoroEngineTest.cpp LABELS unit)

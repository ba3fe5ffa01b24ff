quorvale_test(SharedColorsTest.cpp LABELS unit)
quorvale_test(SharedToDosTest.cpp LABELS unit)
quorvale_test(SharedCountdownsTest.cpp LABELS unit)

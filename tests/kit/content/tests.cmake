quorvale_test(SharedColorsTest.cpp LABELS unit)

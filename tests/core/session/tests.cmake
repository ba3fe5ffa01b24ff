quorvale_test(KeystrokeInjectorTest.cpp LABELS unit)

quorvale_test(SunTest.cpp LABELS unit)
quorvale_test(MoonTest.cpp LABELS unit)

quorvale_test(FaceMatcherTest.cpp LABELS unit)

quorvale_test(FaceIdentityTest.cpp LABELS unit)

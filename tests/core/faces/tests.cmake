quorvale_test(FaceMatcherTest.cpp LABELS unit)
quorvale_test(EnrollmentSessionTest.cpp LABELS unit)
quorvale_test(FaceAlignerTest.cpp LABELS unit)
quorvale_test(FaceIdentityTest.cpp LABELS unit)

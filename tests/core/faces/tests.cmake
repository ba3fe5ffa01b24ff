quorvale_test(FaceMeshDetectorTest.cpp LABELS models)

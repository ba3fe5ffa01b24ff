quorvale_test(LandmarkGeometryTest.cpp LABELS unit)

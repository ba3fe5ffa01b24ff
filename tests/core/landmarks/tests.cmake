quorvale_test(LandmarkGeometryTest.cpp LABELS unit)
quorvale_test(LeastMedianHomographyTest.cpp LABELS unit)

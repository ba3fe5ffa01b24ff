quorvale_test(FaceMeshDetectorTest.cpp LABELS models)
quorvale_test(FaceresEmbedderTest.cpp LABELS models)

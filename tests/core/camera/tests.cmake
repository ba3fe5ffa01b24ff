quorvale_test(CameraManagerTest.cpp LABELS unit threads LIBS quorvale_test_faces)
quorvale_test(FileCaptureBackendTest.cpp LABELS unit)

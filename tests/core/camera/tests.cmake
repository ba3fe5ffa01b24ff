quorvale_test(CameraManagerTest.cpp LABELS unit)
quorvale_test(FileCaptureBackendTest.cpp LABELS unit)

quorvale_test(CameraManagerTest.cpp LABELS unit threads)
quorvale_test(FileCaptureBackendTest.cpp LABELS unit)

quorvale_test(V4L2CaptureBackendTest.cpp LABELS unit)

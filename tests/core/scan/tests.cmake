quorvale_test(CameraFaceScannerTest.cpp LABELS unit)
quorvale_test(CameraFaceScannerPhotosTest.cpp LABELS models)
quorvale_test(LivenessLookTest.cpp LABELS models LIBS quorvale_attack_sequences)
quorvale_test(FacePointTrackerTest.cpp LABELS unit LIBS quorvale_attack_sequences)

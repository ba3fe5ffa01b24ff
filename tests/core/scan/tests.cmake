quorvale_test(CameraFaceScannerTest.cpp LABELS unit threads LIBS quorvale_test_faces)
quorvale_test(CameraFaceScannerPhotosTest.cpp LABELS models threads LIBS quorvale_test_faces)
# Whole looks through the real networks: over four minutes under the sanitizers on a loaded machine.
quorvale_test(LivenessLookTest.cpp LABELS models LIBS quorvale_test_faces quorvale_attack_sequences TIMEOUT 900)
quorvale_test(FacePointTrackerTest.cpp LABELS unit LIBS quorvale_test_faces quorvale_attack_sequences)
quorvale_test(LivenessFeaturesTest.cpp LABELS unit LIBS quorvale_test_faces)
quorvale_test(ScanLookTest.cpp LABELS unit LIBS quorvale_test_faces)
quorvale_test(FramePickerTest.cpp LABELS unit LIBS quorvale_test_faces)

quorvale_test(TfjsGraphModelTest.cpp LABELS models)
quorvale_test(ModelManifestTest.cpp LABELS models)
quorvale_test(TfjsGraphOpsTest.cpp LABELS models)
quorvale_test(ModelThreadsTest.cpp LABELS models)

quorvale_test(TfjsGraphModelTest.cpp LABELS models)

quorvale_test(SharedDocumentTest.cpp LABELS unit)

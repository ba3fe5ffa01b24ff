quorvale_test(RepositoryStatusParserTest.cpp LABELS unit)
quorvale_test(RepositoryReaderTest.cpp LABELS unit)
quorvale_test(RepositoriesMonitorTest.cpp LABELS unit)

quorvale_test(UuidTest.cpp LABELS unit)
quorvale_test(MainLoopTest.cpp LABELS unit)
quorvale_test(CanonicalJsonTest.cpp LABELS unit)
quorvale_test(DefaultsStoreTest.cpp LABELS unit)
quorvale_test(AtomicFileTest.cpp LABELS unit)
quorvale_test(UserFoldersTest.cpp LABELS unit)
quorvale_test(FileIOTest.cpp LABELS unit)
quorvale_test(Utf8Test.cpp LABELS unit)
quorvale_test(TextOrderTest.cpp LABELS unit)
quorvale_test(TextUnitsTest.cpp LABELS unit)
quorvale_test(TextPiecesTest.cpp LABELS unit)
quorvale_test(InotifyReaderTest.cpp LABELS unit)
quorvale_test(JsonInputTest.cpp LABELS unit)
quorvale_test(ProcessSafetyTest.cpp LABELS unit)
quorvale_test(PlatformWordsTest.cpp LABELS unit LIBS QuorvaleUnlockCore)
quorvale_test(WorkerTest.cpp LABELS unit threads)
quorvale_test(CivilCalendarTest.cpp LABELS unit)
# The label check itself: the Worker test run as if it lacked the threads label must stop and say so, at
# its first Worker, and where only parallelMap hands work to the pools.
add_test(NAME WorkerTest.unlabelled COMMAND WorkerTest)
add_test(NAME WorkerTest.parallelMapUnlabelled COMMAND WorkerTest --gtest_filter=ParallelMap.HelpersArePoolThreadsNamedByTheirPool)
set_tests_properties(WorkerTest.unlabelled WorkerTest.parallelMapUnlabelled PROPERTIES LABELS unit
  ENVIRONMENT "QUORVALE_TEST_LABELS=unit")
set_tests_properties(WorkerTest.unlabelled PROPERTIES
  PASS_REGULAR_EXPRESSION "starts the kit's threads \\(\"test\\.[a-z.]+\"\\) but its test is not labelled threads")
set_tests_properties(WorkerTest.parallelMapUnlabelled PROPERTIES
  PASS_REGULAR_EXPRESSION "starts the kit's threads \\(\"parallelMap\"\\) but its test is not labelled threads")
quorvale_test(ProcessMemoryTest.cpp LABELS unit)

# The thread check itself, on a fixture tree, so it cannot silently pass everything.
add_test(NAME CheckThreadsTest COMMAND ${CMAKE_CURRENT_LIST_DIR}/CheckThreadsTest.sh ${PROJECT_SOURCE_DIR}
  ${CMAKE_CURRENT_BINARY_DIR}/CheckThreadsTest)
set_tests_properties(CheckThreadsTest PROPERTIES LABELS unit)

# The unused-function check, on a fixture tree: what it names, what tests/ and the allow-list change.
add_test(NAME CheckUnusedTest COMMAND ${CMAKE_CURRENT_LIST_DIR}/CheckUnusedTest.sh ${PROJECT_SOURCE_DIR}
  ${CMAKE_CURRENT_BINARY_DIR}/CheckUnusedTest)
set_tests_properties(CheckUnusedTest PROPERTIES LABELS unit SKIP_RETURN_CODE 77)

# The format check, on a repository made in the test: the files it names, across its batches.
add_test(NAME CheckFormatTest COMMAND ${CMAKE_CURRENT_LIST_DIR}/CheckFormatTest.sh ${PROJECT_SOURCE_DIR}
  ${CMAKE_CURRENT_BINARY_DIR}/CheckFormatTest)
set_tests_properties(CheckFormatTest PROPERTIES LABELS unit SKIP_RETURN_CODE 77)

# The thread check itself, on a fixture tree, so it cannot silently pass everything.
add_test(NAME CheckThreadsTest COMMAND ${CMAKE_CURRENT_LIST_DIR}/CheckThreadsTest.sh ${PROJECT_SOURCE_DIR}
  ${CMAKE_CURRENT_BINARY_DIR}/CheckThreadsTest)
set_tests_properties(CheckThreadsTest PROPERTIES LABELS unit)

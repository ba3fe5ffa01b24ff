# The helpers' own tests.
quorvale_test(ChildProcessTest.cpp LABELS dbus x11 secrets)
# A test program that starts a private service and then crashes, exits or is killed.
add_executable(EndingTestProgram ${CMAKE_CURRENT_LIST_DIR}/EndingTestProgram.cpp)
target_link_libraries(EndingTestProgram PRIVATE quorvale_test_support quorvale_warnings)
add_dependencies(ChildProcessTest EndingTestProgram)
target_compile_definitions(ChildProcessTest PRIVATE ENDING_TEST_PROGRAM="$<TARGET_FILE:EndingTestProgram>")

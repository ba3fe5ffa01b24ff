# quorvale_test(<source relative to the calling tests.cmake> LABELS <label>... [LIBS <lib>...] [TIMEOUT <s>])
# One test executable per source file, run by CTest as one test; a missing prerequisite exits 77 (skipped).
# Labels: unit, x11, dbus, secrets, pam, models by what a test needs; threads for the tests that
# drive worker threads, which CI also runs under the thread sanitizer.
function(quorvale_test source)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;LIBS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(dir ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
  add_executable(${name} ${dir}/${source})
  target_link_libraries(${name} PRIVATE quorvale_test_support quorvale_test_main quorvale_warnings ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES QUORVALE_TEST_CODE ON)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77)
  if(QUORVALE_TSAN)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/data/tsan.supp:second_deadlock_stack=1")
  endif()
endfunction()

# quorvale_test(<source relative to the calling tests.cmake> LABELS <label>... [LIBS <lib>...] [TIMEOUT <s>])
# One test executable per source file, run by CTest as one test; a missing prerequisite exits 77 (skipped).
# Labels: unit, x11, dbus, secrets, pam, models by what a test needs; threads for the tests that
# make Workers or run parallelMap, which CI also runs under the thread sanitizer (a test that does so
# without the label fails: the test main checks the labels CTest hands it).
# A test that names LeakSanitizer suppressions of its own gives ${QUORVALE_LSAN_DIR}/lsan-<name>.supp (below).
# A test links the core of the test helpers and the library of what it tests, as its folder says:
# tests/core/ the engine, tests/kit/<service>/ that service's library, tests/kit/foundation/ the
# foundation, tests/kit/system/ and tests/kit/shared/ the kit's system library (QuorvaleKit/CMakeLists.txt
# names them); LIBS adds the rest (helper libraries such as quorvale_test_faces, the application's parts).
function(quorvale_test source)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;LIBS" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(dir ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
  add_executable(${name} ${dir}/${source})
  file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/tests ${dir})
  set(tested "")
  if(area MATCHES "^core(/|$)")
    set(tested QuorvaleUnlockCore)
  elseif(area MATCHES "^kit/([a-z]+)")
    get_property(tested GLOBAL PROPERTY QUORVALE_KIT_LIBRARY_${CMAKE_MATCH_1})
  endif()
  target_link_libraries(${name} PRIVATE quorvale_test_support quorvale_test_main quorvale_warnings ${tested} ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES QUORVALE_TEST_CODE ON)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  list(JOIN ARG_LABELS "," label_text)
  # Modifications of the environment, which the ENVIRONMENT some tests set does not replace: set there, the
  # thread sanitizer's options were lost to every test that sets its own variables.
  set(environment "QUORVALE_TEST_LABELS=set:${label_text}")
  if(QUORVALE_SANITIZE)
    # A test that names suppressions of its own comes later and wins; the files joined below carry these
    # lines too.
    list(APPEND environment
      "LSAN_OPTIONS=string_prepend:suppressions=${PROJECT_SOURCE_DIR}/tests/data/lsan-openssl.supp:")
  endif()
  if(QUORVALE_TSAN)
    list(APPEND environment
      "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/data/tsan.supp:second_deadlock_stack=1")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT_MODIFICATION "${environment}")
endfunction()

# LeakSanitizer reads one suppressions file: a test that names its own (tests/data/lsan-<name>.supp) is
# given, from ${QUORVALE_LSAN_DIR}, that file's lines followed by the ones every test gets
# (tests/data/lsan-openssl.supp), joined here so that each line is written once.
set(QUORVALE_LSAN_DIR ${PROJECT_BINARY_DIR}/tests/lsan)
set(lsan_shared_file ${PROJECT_SOURCE_DIR}/tests/data/lsan-openssl.supp)
file(READ ${lsan_shared_file} lsan_shared)
file(GLOB lsan_own_files ${PROJECT_SOURCE_DIR}/tests/data/lsan-*.supp)
list(REMOVE_ITEM lsan_own_files ${lsan_shared_file})
foreach(lsan_own_file ${lsan_own_files})
  get_filename_component(lsan_name ${lsan_own_file} NAME)
  file(READ ${lsan_own_file} lsan_own)
  # Written only when it changed, so a configure run does not make the tests look out of date.
  file(CONFIGURE OUTPUT ${QUORVALE_LSAN_DIR}/${lsan_name} CONTENT "${lsan_own}\n${lsan_shared}" @ONLY)
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lsan_shared_file} ${lsan_own_files})

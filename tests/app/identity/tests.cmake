quorvale_test(AppIdentityTest.cpp LABELS unit LIBS quorvale_app_identity)
target_compile_definitions(AppIdentityTest PRIVATE QUORVALE_EXPECTED_VERSION="${QUORVALE_APP_SHORT_VERSION}"
  QUORVALE_EXPECTED_BUILD="${QUORVALE_APP_BUILD_VERSION}" QUORVALE_EXPECTED_TAG="${QUORVALE_TEST_TAG}")

# The same identity code configured as a test build tagged "ui" with no version values.
function(quorvale_identity_test_build)
  set(QUORVALE_APP_SHORT_VERSION "")
  set(QUORVALE_APP_BUILD_VERSION "")
  set(QUORVALE_TEST_TAG "ui")
  configure_file(${PROJECT_SOURCE_DIR}/QuorvaleUnlock/app/AppIdentityValues.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/identity-ui/QuorvaleUnlock/app/AppIdentityValues.h)
endfunction()
quorvale_identity_test_build()
quorvale_test(AppIdentityTestBuildTest.cpp LABELS unit)
target_sources(AppIdentityTestBuildTest PRIVATE ${PROJECT_SOURCE_DIR}/QuorvaleUnlock/app/AppIdentity.cpp)
target_include_directories(AppIdentityTestBuildTest BEFORE PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/identity-ui)

quorvale_test(UnlockEndToEndTest.cpp LABELS e2e LIBS quorvale_unlock_app TIMEOUT 420)
# The end-to-end test also runs the program itself (SIGTERM with the set-up window open).
add_dependencies(UnlockEndToEndTest quorvale-unlock)
quorvale_test(UnlockModelTest.cpp LABELS unit LIBS quorvale_unlock_app)
quorvale_test(AppDelegateTest.cpp LABELS unit LIBS quorvale_unlock_app)
quorvale_test(UnlockEndToEndMovingPhotoTest.cpp LABELS e2e LIBS quorvale_unlock_app TIMEOUT 300)
quorvale_test(AppSystemPartsTest.cpp LABELS dbus LIBS quorvale_unlock_app)
quorvale_test(PasswordSheetTest.cpp LABELS unit LIBS quorvale_unlock_app)
quorvale_test(AppCommandLineTest.cpp LABELS unit LIBS quorvale_unlock_app)
add_test(NAME DesktopEntryInstallTest COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/DesktopEntryInstallTest -P ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryInstallTest.cmake)
set_tests_properties(DesktopEntryInstallTest PROPERTIES LABELS unit)

quorvale_test(UnlockEndToEndTest.cpp LABELS e2e threads LIBS quorvale_test_faces quorvale_test_x11 quorvale_test_logind quorvale_unlock_app TIMEOUT 420)
# The end-to-end test also runs the program itself (SIGTERM with the set-up window open).
add_dependencies(UnlockEndToEndTest quorvale-unlock)
quorvale_test(UnlockModelTest.cpp LABELS unit threads LIBS quorvale_unlock_app)
quorvale_test(AppDelegateTest.cpp LABELS unit threads LIBS quorvale_unlock_app)
quorvale_test(UnlockEndToEndMovingPhotoTest.cpp LABELS e2e threads LIBS quorvale_test_faces quorvale_test_x11 quorvale_test_logind quorvale_unlock_app TIMEOUT 300)
# GIO's desktop-entry launcher starts the autostart entry as a desktop would.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
quorvale_test(AppSystemPartsTest.cpp LABELS dbus threads LIBS quorvale_test_faces quorvale_unlock_app PkgConfig::GIO_UNIX)
quorvale_test(PasswordSheetTest.cpp LABELS unit threads LIBS quorvale_unlock_app Qt6::Test)
quorvale_test(AppCommandLineTest.cpp LABELS unit LIBS quorvale_unlock_app)
quorvale_test(QuitKeyTest.cpp LABELS unit LIBS quorvale_unlock_app Qt6::Test)
add_test(NAME DesktopEntryInstallTest COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/DesktopEntryInstallTest -P ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryInstallTest.cmake)
set_tests_properties(DesktopEntryInstallTest PROPERTIES LABELS unit)
add_test(NAME PamServiceInstallTest COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/PamServiceInstallTest -P ${CMAKE_CURRENT_LIST_DIR}/PamServiceInstallTest.cmake)
set_tests_properties(PamServiceInstallTest PROPERTIES LABELS unit)
# A program other than ours that takes the application's bus name.
add_executable(quorvale_bus_name_squatter ${CMAKE_CURRENT_LIST_DIR}/helpers/BusNameSquatter.cpp)
target_link_libraries(quorvale_bus_name_squatter PRIVATE Qt6::DBus quorvale_warnings)
target_compile_definitions(AppSystemPartsTest PRIVATE
  QUORVALE_BUS_NAME_SQUATTER="$<TARGET_FILE:quorvale_bus_name_squatter>")
add_dependencies(AppSystemPartsTest quorvale_bus_name_squatter)
# The single-instance check in a program of its own, so that two processes run one program file.
add_executable(quorvale_single_instance_copy ${CMAKE_CURRENT_LIST_DIR}/helpers/SingleInstanceCopy.cpp)
target_include_directories(quorvale_single_instance_copy PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(quorvale_single_instance_copy PRIVATE quorvale_unlock_app quorvale_warnings)
target_compile_definitions(AppSystemPartsTest PRIVATE
  QUORVALE_SINGLE_INSTANCE_COPY="$<TARGET_FILE:quorvale_single_instance_copy>")
add_dependencies(AppSystemPartsTest quorvale_single_instance_copy)
add_test(NAME TypingAccessOptInTest COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DBINARY_DIR=${PROJECT_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/TypingAccessOptInTest
  -P ${CMAKE_CURRENT_LIST_DIR}/TypingAccessOptInTest.cmake)
set_tests_properties(TypingAccessOptInTest PROPERTIES LABELS unit)
add_test(NAME MenuEntryNoticeTest COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/MenuEntryNoticeTest -P ${CMAKE_CURRENT_LIST_DIR}/MenuEntryNoticeTest.cmake)
set_tests_properties(MenuEntryNoticeTest PROPERTIES LABELS unit)
quorvale_test(LockShortcutTest.cpp LABELS dbus LIBS quorvale_unlock_app)

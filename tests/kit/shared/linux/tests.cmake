quorvale_test(DBusSharedChangeNotifierTest.cpp LABELS dbus)
# A process that announces a change and leaves at once.
add_executable(ChangeAnnouncer ${CMAKE_CURRENT_LIST_DIR}/ChangeAnnouncer.cpp)
target_link_libraries(ChangeAnnouncer PRIVATE quorvale_test_support QuorvaleKit quorvale_warnings)
add_dependencies(DBusSharedChangeNotifierTest ChangeAnnouncer)
target_compile_definitions(DBusSharedChangeNotifierTest PRIVATE CHANGE_ANNOUNCER="$<TARGET_FILE:ChangeAnnouncer>")

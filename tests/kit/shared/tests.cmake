quorvale_test(SharedDocumentTest.cpp LABELS unit)
quorvale_test(SharedDocumentProcessTest.cpp LABELS dbus)
# The second process of the cross-process test.
add_executable(SharedDocumentPeer ${CMAKE_CURRENT_LIST_DIR}/SharedDocumentPeer.cpp)
target_link_libraries(SharedDocumentPeer PRIVATE quorvale_test_support quorvale_warnings)
add_dependencies(SharedDocumentProcessTest SharedDocumentPeer)
target_compile_definitions(SharedDocumentProcessTest PRIVATE SHARED_DOCUMENT_PEER="$<TARGET_FILE:SharedDocumentPeer>")
quorvale_test(FamilyCameraTest.cpp LABELS unit)

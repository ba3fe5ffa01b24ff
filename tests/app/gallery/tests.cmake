quorvale_test(GalleryTest.cpp LABELS unit LIBS quorvale_gallery)
add_dependencies(GalleryTest quorvale-gallery)
target_compile_definitions(GalleryTest PRIVATE QUORVALE_GALLERY="$<TARGET_FILE:quorvale-gallery>")
set_tests_properties(GalleryTest PROPERTIES ENVIRONMENT
  "ASAN_OPTIONS=fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${QUORVALE_LSAN_DIR}/lsan-fontconfig.supp")

quorvale_test(GalleryTest.cpp LABELS unit LIBS quorvale_gallery)
add_dependencies(GalleryTest quorvale-gallery)
target_compile_definitions(GalleryTest PRIVATE QUORVALE_GALLERY="$<TARGET_FILE:quorvale-gallery>")

# Every third-party package the targets use, found once so that each area only links.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core DBus Gui Widgets Svg Test)
find_package(X11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_library(PAM_LIBRARY pam REQUIRED)
find_path(PAM_INCLUDE_DIR security/pam_appl.h REQUIRED)
add_library(quorvale_pam INTERFACE)
target_link_libraries(quorvale_pam INTERFACE ${PAM_LIBRARY})
target_include_directories(quorvale_pam SYSTEM INTERFACE ${PAM_INCLUDE_DIR})

# OpenCV by its module libraries: Debian ships its CMake config only in the package that
# also pulls highgui and Qt 5, which we never use.
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(quorvale_opencv INTERFACE)
target_include_directories(quorvale_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIR})
foreach(module core imgproc dnn videoio imgcodecs calib3d video)
  find_library(OpenCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(quorvale_opencv INTERFACE ${OpenCV_${module}_LIBRARY})
endforeach()

# XNNPACK runs the face networks; pthreadpool is the thread pool it spreads them over.
find_path(XNNPACK_INCLUDE_DIR xnnpack.h REQUIRED)
find_library(XNNPACK_LIBRARY XNNPACK REQUIRED)
find_library(PTHREADPOOL_LIBRARY pthreadpool REQUIRED)
add_library(quorvale_xnnpack INTERFACE)
target_include_directories(quorvale_xnnpack SYSTEM INTERFACE ${XNNPACK_INCLUDE_DIR})
target_link_libraries(quorvale_xnnpack INTERFACE ${XNNPACK_LIBRARY} ${PTHREADPOOL_LIBRARY})

set(QUORVALE_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "Folder holding the shared test fixtures")

# The Node.js that runs the model packages' own code as a reference in tests; scripts/bootstrap
# names Debian's, so that a newer Node.js elsewhere on the search path cannot hide what it refuses.
set(QUORVALE_NODE "/usr/bin/node" CACHE FILEPATH "Node.js that runs the model reference tools")

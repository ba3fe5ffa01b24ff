# The One Definition Rule check (QUORVALE_LTO_ODR): every library is compiled for link-time optimisation
# and linked whole into one shared object, quorvale-odr-check, where GCC compares the types each part
# defines and fails on two different definitions under one name. Included before the libraries are made,
# so that they are all compiled for it; quorvale_odr_check() is called once they all exist.
if(QUORVALE_LTO_ODR)
  include(CheckIPOSupported)
  check_ipo_supported(LANGUAGES CXX)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  # Linked into a shared object, so every object must be position-independent.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# The static libraries made under `directory` and its subfolders.
function(quorvale_static_libraries directory result)
  quorvale_targets_in(${directory} targets)
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(quorvale_odr_check)
  if(NOT QUORVALE_LTO_ODR)
    return()
  endif()
  set(libraries)
  foreach(directory QuorvaleKit QuorvaleUnlockCore QuorvaleUnlock tools)
    quorvale_static_libraries(${PROJECT_SOURCE_DIR}/${directory} found)
    list(APPEND libraries ${found})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/odr-check.cpp "// Empty: the libraries linked whole are the check.\n")
  add_library(quorvale-odr-check SHARED ${CMAKE_BINARY_DIR}/odr-check.cpp)
  # Every object of every library, not only those something refers to; then the libraries again as usual,
  # for what they link in turn.
  set(archives)
  foreach(library IN LISTS libraries)
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  add_dependencies(quorvale-odr-check ${libraries})
  target_link_libraries(quorvale-odr-check PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
    ${libraries})
  target_link_options(quorvale-odr-check PRIVATE -Wodr -Werror=odr -Werror=lto-type-mismatch)
  list(LENGTH libraries count)
  message(STATUS "One Definition Rule check over ${count} libraries")
endfunction()

# The layer rule, run as a script: cmake -DROOT=<checkout> [-DSTAMP=<file>] -P QuorvaleLayers.cmake
# The kit's foundation includes only itself; system services the foundation; shared documents
# both; the data services' machinery in system/ (cmake/QuorvaleKitParts.cmake) the foundation and
# system services, and nothing else in the base includes it; a data service those four and its own
# folder, never another service; the design system and the windows sit on the base, and the engine
# on the base alone. Nothing in the kit includes the engine or the application. Every include that
# breaks it is named with its file and line.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "QuorvaleLayers: ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaleKitParts.cmake)

# The layer of a path below the checkout: "kit/<top folder>", "engine" or "app".
function(layer_of path out)
  if(path IN_LIST QUORVALE_KIT_DEMAND_FILES)
    set(${out} "kit/demand" PARENT_SCOPE)
  elseif(path MATCHES "^QuorvaleKit/system/widgets/")
    set(${out} "kit/system-widgets" PARENT_SCOPE)
  elseif(path MATCHES "^QuorvaleKit/([a-z]+)/")
    set(${out} "kit/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^QuorvaleUnlockCore/")
    set(${out} "engine" PARENT_SCOPE)
  elseif(path MATCHES "^QuorvaleUnlock/")
    set(${out} "app" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Which layers `from` may include.
function(allowed_for from out)
  set(allowed "")
  if(from STREQUAL "kit/foundation")
    set(allowed kit/foundation)
  elseif(from STREQUAL "kit/system")
    set(allowed kit/foundation kit/system)
  elseif(from STREQUAL "kit/demand")
    set(allowed kit/foundation kit/system kit/demand)
  elseif(from STREQUAL "kit/shared")
    set(allowed kit/foundation kit/system kit/shared)
  elseif(from STREQUAL "kit/system-widgets")
    set(allowed kit/foundation kit/system kit/system-widgets)
  elseif(from STREQUAL "kit/design")
    set(allowed kit/foundation kit/system kit/shared kit/design)
  elseif(from STREQUAL "kit/windows")
    set(allowed kit/foundation kit/system kit/shared kit/design kit/windows)
  elseif(from STREQUAL "engine")
    set(allowed kit/foundation kit/system kit/shared engine)
  elseif(from MATCHES "^kit/")
    # A data service (and its sub-libraries, in its own folder).
    set(allowed kit/foundation kit/system kit/shared kit/demand ${from})
  endif()
  set(${out} "${allowed}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/QuorvaleKit/*.h" "${ROOT}/QuorvaleKit/*.cpp"
     "${ROOT}/QuorvaleUnlockCore/*.h" "${ROOT}/QuorvaleUnlockCore/*.cpp")
list(SORT files)
set(faults "")
foreach(file IN LISTS files)
  layer_of("${file}" from)
  allowed_for("${from}" allowed)
  file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"Quorvale")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    layer_of("${target}" to)
    if(to STREQUAL "" OR to IN_LIST allowed)
      continue()
    endif()
    # The line number, found only for the includes that break the rule.
    file(READ "${ROOT}/${file}" text)
    string(FIND "${text}" "${target}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks number)
    math(EXPR number "${number} + 1")
    string(APPEND faults "${file}:${number}: ${from} may not include ${target} (${to})\n")
  endforeach()
endforeach()

if(NOT faults STREQUAL "")
  # Unformatted, one fault per line, so editors and tests can read the places.
  message(NOTICE "${faults}")
  message(FATAL_ERROR "The kit's layers are broken (above). A data service uses only the kit's "
                      "foundation, system, shared and demand layers; what two services share belongs in "
                      "one of those (see CONTRIBUTING.md).")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()

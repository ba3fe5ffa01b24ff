# scripts/run installs into ~/.local, whose menu entry hides the Debian package's: it says so when
# the package is installed, and only then (dpkg answered by a stand-in on PATH).
# cmake -DSOURCE_DIR=<repo> -DWORK=<scratch folder> -P MenuEntryNoticeTest.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")
set(notice "${SOURCE_DIR}/scripts/menu-entry-notice")

# check(<name> <what dpkg-query prints> <its exit status> <regex the notice matches, or "">)
function(check name answer status expected)
  set(fake "${WORK}/bin/dpkg-query")
  file(WRITE "${fake}" "#!/bin/sh\nprintf '%s' '${answer}'\nexit ${status}\n")
  file(CHMOD "${fake}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PATH=${WORK}/bin:/usr/bin:/bin" "${notice}" "/home/ada/.local"
      "/src/build/install_manifest_app.txt"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(SEND_ERROR "${name}: expected a quiet success, got ${rc}: '${out}'")
  endif()
  if(expected STREQUAL "")
    if(NOT err STREQUAL "")
      message(SEND_ERROR "${name}: expected no notice, got '${err}'")
    endif()
  elseif(NOT err MATCHES "${expected}")
    message(SEND_ERROR "${name}: expected a notice matching '${expected}', got '${err}'")
  endif()
endfunction()

check(installed "install ok installed|1.4.0-1" 0
  "package quorvale-unlock 1\\.4\\.0-1 is installed too.*starts this build in /home/ada/\\.local.*rm -f < /src/build/install_manifest_app\\.txt")
# Removed but not purged: its files (and menu entry) are gone.
check(configFilesOnly "deinstall ok config-files|1.4.0-1" 0 "")
check(neverInstalled "" 1 "")

# scripts/run says it after installing.
file(READ "${SOURCE_DIR}/scripts/run" run)
if(NOT run MATCHES "\nscripts/menu-entry-notice \"\\$prefix\"")
  message(SEND_ERROR "scripts/run no longer gives the menu entry notice")
endif()

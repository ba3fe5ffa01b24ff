# The installed desktop entry starts the program by its full installed path, for the Debian
# package (prefix /usr, staged through DESTDIR), a user install and a prefix that needs quoting.
# cmake -DSOURCE_DIR=<repo> -DWORK=<scratch folder> -P DesktopEntryInstallTest.cmake

file(REMOVE_RECURSE "${WORK}")
set(failures 0)

# install(<name> <prefix> <destdir or "-"> <the Exec line expected>)
function(check name prefix destdir expected)
  set(stage "${WORK}/${name}/stage")
  set(root "${WORK}/${name}/root")
  file(MAKE_DIRECTORY "${stage}")
  if(destdir STREQUAL "-")
    set(env "")
    set(installed "${prefix}/share/applications/app.kelpmarrows.unlock.desktop")
  else()
    set(env "DESTDIR=${destdir}")
    set(installed "${destdir}${prefix}/share/applications/app.kelpmarrows.unlock.desktop")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${CMAKE_COMMAND}
      "-DQUORVALE_DESKTOP_ENTRY=${SOURCE_DIR}/data/app.kelpmarrows.unlock.desktop"
      "-DQUORVALE_DESKTOP_STAGE=${stage}" -DQUORVALE_BINDIR=bin -DQUORVALE_DATADIR=share
      "-DCMAKE_INSTALL_PREFIX=${prefix}" -P "${SOURCE_DIR}/cmake/QuorvaleDesktopEntry.cmake"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: the install failed (${rc}): ${err}")
    return()
  endif()
  if(NOT EXISTS "${installed}")
    message(SEND_ERROR "${name}: no entry at ${installed}")
    return()
  endif()
  file(READ "${installed}" entry)
  file(READ "${SOURCE_DIR}/data/app.kelpmarrows.unlock.desktop" original)
  string(REGEX MATCHALL "(^|\n)Exec=[^\n]*" execs "${entry}")
  list(LENGTH execs count)
  string(REGEX REPLACE "^\n" "" exec "${execs}")
  if(NOT count EQUAL 1 OR NOT exec STREQUAL "Exec=${expected}")
    message(SEND_ERROR "${name}: expected one line Exec=${expected}, got '${execs}'")
  endif()
  # Every other line is the entry's own, in order.
  string(REGEX REPLACE "(^|\n)Exec=[^\n]*" "" rest "${entry}")
  string(REGEX REPLACE "(^|\n)Exec=[^\n]*" "" originalRest "${original}")
  if(NOT rest STREQUAL originalRest)
    message(SEND_ERROR "${name}: lines other than Exec changed:\n${entry}")
  endif()
endfunction()

check(package /usr "${WORK}/package/destdir" "/usr/bin/quorvale-unlock")
check(user "${WORK}/home/ada/.local" - "${WORK}/home/ada/.local/bin/quorvale-unlock")
# Quoted, with $ escaped and each backslash of the quoting doubled in the string value.
check(spaced "${WORK}/home/ada b/$x" - "\"${WORK}/home/ada b/\\\\$x/bin/quorvale-unlock\"")

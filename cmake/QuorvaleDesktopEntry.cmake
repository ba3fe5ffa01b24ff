# Installs the desktop entry with an absolute Exec: the menu starts the program by its installed
# path, since the install's bin folder (~/.local/bin) need not be on the session's search path.
# Runs at install time, when the prefix is known (`cmake --install --prefix`, the package's /usr).
# In: QUORVALE_DESKTOP_ENTRY (the entry with a bare Exec), QUORVALE_DESKTOP_STAGE (a build
# folder), QUORVALE_BINDIR and QUORVALE_DATADIR (relative to the prefix or absolute),
# CMAKE_INSTALL_PREFIX; DESTDIR is honoured.

foreach(var QUORVALE_DESKTOP_ENTRY QUORVALE_DESKTOP_STAGE QUORVALE_BINDIR QUORVALE_DATADIR CMAKE_INSTALL_PREFIX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "The desktop entry's install needs ${var}")
  endif()
endforeach()

set(quorvale_bindir "${QUORVALE_BINDIR}")
if(NOT IS_ABSOLUTE "${quorvale_bindir}")
  set(quorvale_bindir "${CMAKE_INSTALL_PREFIX}/${quorvale_bindir}")
endif()
set(quorvale_datadir "${QUORVALE_DATADIR}")
if(NOT IS_ABSOLUTE "${quorvale_datadir}")
  set(quorvale_datadir "${CMAKE_INSTALL_PREFIX}/${quorvale_datadir}")
endif()
cmake_path(NORMAL_PATH quorvale_bindir)
cmake_path(APPEND quorvale_bindir "quorvale-unlock" OUTPUT_VARIABLE quorvale_program)

# A literal % is doubled (field codes); an argument with reserved characters goes in double
# quotes with ", `, $ and \ escaped, and the entry's string value escapes each backslash again.
string(REPLACE "%" "%%" quorvale_exec "${quorvale_program}")
if(quorvale_exec MATCHES "[ \t\n\"'\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" quorvale_exec "${quorvale_exec}")
  string(REPLACE "\"" "\\\"" quorvale_exec "${quorvale_exec}")
  string(REPLACE "`" "\\`" quorvale_exec "${quorvale_exec}")
  string(REPLACE "$" "\\$" quorvale_exec "${quorvale_exec}")
  set(quorvale_exec "\"${quorvale_exec}\"")
  string(REPLACE "\\" "\\\\" quorvale_exec "${quorvale_exec}")
endif()

# Read whole: the entry's lists use semicolons, which CMake lists would split.
file(READ "${QUORVALE_DESKTOP_ENTRY}" quorvale_entry)
string(REGEX MATCH "(^|\n)Exec=[^\n]*" quorvale_old "${quorvale_entry}")
if(quorvale_old STREQUAL "")
  message(FATAL_ERROR "${QUORVALE_DESKTOP_ENTRY} has no Exec line")
endif()
string(REGEX REPLACE "Exec=.*$" "" quorvale_lead "${quorvale_old}")
string(REPLACE "${quorvale_old}" "${quorvale_lead}Exec=${quorvale_exec}" quorvale_entry "${quorvale_entry}")

get_filename_component(quorvale_entry_name "${QUORVALE_DESKTOP_ENTRY}" NAME)
file(WRITE "${QUORVALE_DESKTOP_STAGE}/${quorvale_entry_name}" "${quorvale_entry}")
file(INSTALL DESTINATION "${quorvale_datadir}/applications" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES "${QUORVALE_DESKTOP_STAGE}/${quorvale_entry_name}")

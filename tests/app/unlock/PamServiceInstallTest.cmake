# Where the PAM service is installed, and that a service file already there is never replaced:
# the package's prefix /usr (staged through DESTDIR), a root install into /usr/local with and
# without a file in /etc/pam.d, and a user install.
# cmake -DSOURCE_DIR=<repo> -DWORK=<scratch folder> -P PamServiceInstallTest.cmake

file(REMOVE_RECURSE "${WORK}")
set(service "${SOURCE_DIR}/data/pam/quorvale-unlock")
file(READ "${service}" ours)
set(theirs "# the administrator's own\nauth sufficient pam_fprintd.so\nauth required pam_unix.so\n")

# check(<name> <prefix> <file already in /etc/pam.d: "-" for none> <where ours must be: a path
# below the stage, or "-" for nowhere>)
function(check name prefix existing expected)
  set(root "${WORK}/${name}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT existing STREQUAL "-")
    file(WRITE "${root}/etc/pam.d/quorvale-unlock" "${existing}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${root}" ${CMAKE_COMMAND} "-DQUORVALE_PAM_SERVICE=${service}"
      "-DCMAKE_INSTALL_PREFIX=${prefix}" -P "${SOURCE_DIR}/cmake/QuorvalePamService.cmake"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: the install failed (${rc}): ${err}")
    return()
  endif()
  if(NOT existing STREQUAL "-")
    file(READ "${root}/etc/pam.d/quorvale-unlock" after)
    if(NOT after STREQUAL existing)
      message(SEND_ERROR "${name}: the file already in /etc/pam.d was replaced")
    endif()
  endif()
  file(GLOB_RECURSE installed RELATIVE "${root}" "${root}/*")
  if(NOT existing STREQUAL "-")
    list(REMOVE_ITEM installed "etc/pam.d/quorvale-unlock")
  endif()
  if(expected STREQUAL "-")
    set(wanted "")
  else()
    set(wanted "${expected}")
  endif()
  if(NOT "${installed}" STREQUAL "${wanted}")
    message(SEND_ERROR "${name}: installed '${installed}', expected '${wanted}'")
  elseif(NOT expected STREQUAL "-")
    file(READ "${root}/${expected}" text)
    if(NOT text STREQUAL ours)
      message(SEND_ERROR "${name}: ${expected} is not the service's text")
    endif()
  endif()
endfunction()

# The package: in the vendor folder, nothing under /etc, whatever /etc/pam.d already holds.
check(package /usr - "usr/lib/pam.d/quorvale-unlock")
check(package-over-admin /usr "${theirs}" "usr/lib/pam.d/quorvale-unlock")
check(local-root /usr/local - "etc/pam.d/quorvale-unlock")
check(local-root-over-admin /usr/local "${theirs}" -)
check(user "${WORK}/home/ada/.local" - -)

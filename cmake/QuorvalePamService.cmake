# Installs the PAM service where Linux-PAM reads it, never over a file someone else put there.
# The package (prefix /usr) ships it in /usr/lib/pam.d, the place for a package's own services:
# PAM reads /etc/pam.d first, so a file the administrator (or an earlier install) put in
# /etc/pam.d wins, and the package neither owns nor removes it, on removal or purge alike.
# Another root install under /usr (/usr/local) adds /etc/pam.d/quorvale-unlock only when no
# service file exists yet. An install elsewhere (~/.local) cannot: it only keeps its copy beside
# the models. Runs at install time; in: QUORVALE_PAM_SERVICE (the file), CMAKE_INSTALL_PREFIX;
# DESTDIR is honoured.

foreach(var QUORVALE_PAM_SERVICE CMAKE_INSTALL_PREFIX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "The PAM service's install needs ${var}")
  endif()
endforeach()

get_filename_component(quorvale_pam_name "${QUORVALE_PAM_SERVICE}" NAME)
set(quorvale_pam_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(INSTALL "${QUORVALE_PAM_SERVICE}" DESTINATION /usr/lib/pam.d ${quorvale_pam_permissions})
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/usr/")
  if(EXISTS "$ENV{DESTDIR}/etc/pam.d/${quorvale_pam_name}" OR EXISTS "$ENV{DESTDIR}/usr/lib/pam.d/${quorvale_pam_name}")
    message(STATUS "Kept: the PAM service ${quorvale_pam_name} that is already installed")
  else()
    file(INSTALL "${QUORVALE_PAM_SERVICE}" DESTINATION /etc/pam.d ${quorvale_pam_permissions})
  endif()
endif()

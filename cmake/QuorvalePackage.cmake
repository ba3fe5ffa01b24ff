# `cpack -G DEB` (scripts/package): the application's install as one Debian package under /usr, its
# library dependencies found by dpkg-shlibdeps, the services it talks to and the house font (Inter)
# declared by hand, binaries stripped, and the documents Debian asks of every package: the
# copyright file in the machine-readable format, the changelog and the manual page.
include(GNUInstallDirs)
set(QUORVALE_PACKAGE_STAGE "${CMAKE_BINARY_DIR}/package")
file(MAKE_DIRECTORY ${QUORVALE_PACKAGE_STAGE})
set(quorvale_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/quorvale-unlock")

# Debian's documents go into the package only: a user's own install (scripts/run) has no use for them.
set(quorvale_changelog "${PROJECT_SOURCE_DIR}/data/debian/changelog")
set(quorvale_manual "${PROJECT_SOURCE_DIR}/data/quorvale-unlock.1")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvale_changelog} ${quorvale_manual})
foreach(pair IN ITEMS "${quorvale_changelog}|changelog.Debian.gz" "${quorvale_manual}|quorvale-unlock.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  # -n: no name or time in the header, so the same text packs to the same bytes.
  execute_process(COMMAND gzip -9nc INPUT_FILE ${source} OUTPUT_FILE ${QUORVALE_PACKAGE_STAGE}/${target}
                  RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip could not pack ${source}")
  endif()
endforeach()
install(FILES ${QUORVALE_PACKAGE_STAGE}/quorvale-unlock.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
install(FILES ${QUORVALE_PACKAGE_STAGE}/changelog.Debian.gz DESTINATION ${quorvale_doc_dir} COMPONENT debian)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quorvale-unlock COMPONENT debian)

# The copyright file names, for each part it ships, its owners and licence: the program and the
# manifests are ours, the face models come from two MIT npm packages (and the files made from them),
# the anti-spoof networks are under Apache-2.0. The fonts and libraries are other packages.
set(quorvale_models_dir "usr/share/quorvale-unlock/models")
function(quorvale_dep5_text path out)
  file(STRINGS ${path} lines)
  set(text "")
  set(started FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(MIT License|Copyright)" OR (NOT started AND line STREQUAL ""))
      continue()
    endif()
    set(started TRUE)
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(quorvale_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvale Unlock
Upstream-Contact: Kelpmarrows <unlock@kelpmarrows.app>

Files: *
Copyright: 2026 Kelpmarrows
License: proprietary
")
set(quorvale_expat "")
foreach(entry IN ITEMS "human-models|models" "face-api|model")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 package)
  list(GET entry 1 folder)
  set(package_dir "${QUORVALE_MODELS_NPM_DIR}/node_modules/@vladmandic/${package}")
  if(NOT EXISTS "${package_dir}/LICENSE")
    message(WARNING "The licence of @vladmandic/${package} is missing (run scripts/bootstrap): the package's copyright file lacks it")
    continue()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${package_dir}/LICENSE")
  file(STRINGS "${package_dir}/LICENSE" holders REGEX "^Copyright")
  list(TRANSFORM holders REPLACE "^Copyright *(\\([cC]\\))? *" "")
  list(JOIN holders "\n " holders)
  # The model files this package gives, and the files made from them beside the manifests.
  set(names "")
  foreach(file IN LISTS quorvale_model_files)
    if(file MATCHES "/@vladmandic/${package}/${folder}/")
      get_filename_component(name ${file} NAME)
      string(APPEND names "\n ${quorvale_models_dir}/${name}")
    endif()
  endforeach()
  if(package STREQUAL "face-api")
    string(APPEND names "\n ${quorvale_models_dir}/resnet-descriptor.json\n ${quorvale_models_dir}/resnet-descriptor-constants.bin")
  else()
    string(APPEND names "\n ${quorvale_models_dir}/faceres-calibration-mean.f32")
  endif()
  string(APPEND names "\n ${quorvale_models_dir}/${package}.LICENSE")
  string(APPEND quorvale_copyright "
Files:${names}
Copyright: ${holders}
License: Expat
Comment: From the npm package @vladmandic/${package}.
")
  quorvale_dep5_text("${package_dir}/LICENSE" quorvale_expat)
endforeach()
file(STRINGS "${QUORVALE_MODEL_MANIFESTS_DIR}/MiniFASNet.LICENSE" minifasnet_holders REGEX "^ *Copyright [0-9]")
list(TRANSFORM minifasnet_holders REPLACE "^ *Copyright *" "")
list(JOIN minifasnet_holders "\n " minifasnet_holders)
string(APPEND quorvale_copyright "
Files:
 ${quorvale_models_dir}/MiniFASNet*
Copyright: ${minifasnet_holders}
License: Apache-2.0
Comment: The MiniFASNet anti-spoof networks, converted to ONNX.

License: proprietary
 All rights reserved.
")
if(quorvale_expat)
  string(APPEND quorvale_copyright "
License: Expat
${quorvale_expat}")
endif()
string(APPEND quorvale_copyright "
License: Apache-2.0
 On Debian systems, the full text of the Apache License, Version 2.0 can be found in
 /usr/share/common-licenses/Apache-2.0.
")
file(WRITE ${QUORVALE_PACKAGE_STAGE}/copyright "${quorvale_copyright}")
install(FILES ${QUORVALE_PACKAGE_STAGE}/copyright DESTINATION ${quorvale_doc_dir} COMPONENT debian)

set(CPACK_PACKAGE_NAME "quorvale-unlock")
set(CPACK_PACKAGE_VENDOR "Kelpmarrows")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unlock the locked screen with your face")
# CPack puts the summary above it as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "When the screen locker is showing and you look at the camera, Quorvale Unlock
checks that the face is yours and that it is a live face, not a photograph or
a screen, and types your login password into the locker. Nothing is typed
unless a screen locker holds the keyboard.
.
It works in X11 sessions whose locker grabs the keyboard and tells logind that
the session is locked. Your face and password stay on the computer, sealed
with a key kept in your login keyring. A set-up window walks you through
saving your face and password at the first start.")
set(CPACK_PACKAGE_CONTACT "Kelpmarrows <unlock@kelpmarrows.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# A Debian revision, as the changelog's latest entry names: the package is not Debian's own native one.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpam-runtime, dbus, fonts-inter")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The application and Debian's documents go into the package, as one package.
set(CPACK_COMPONENTS_ALL app debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# Nothing under /etc: the PAM service is in /usr/lib/pam.d, and a copy in /etc/pam.d (the
# administrator's, or an earlier install's) overrides it and is never the package's to remove.
include(CPack)

# The uinput rule is the user's choice: no install puts it where udev reads it, and the script the
# user runs as root turns it on and off (here on a copy of the system under a scratch root). Run as
# root, the script writes only the rule it carries and refuses a copy that anyone else may change.
# cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<build> -DWORK=<scratch folder> -P TypingAccessOptInTest.cmake

file(REMOVE_RECURSE "${WORK}")
set(rule 70-quorvale-unlock-uinput.rules)
set(script_name quorvale-unlock-typing-access)

# The generated install rules: nothing goes to a rules folder, and the script ships.
file(GLOB_RECURSE install_scripts "${BINARY_DIR}/cmake_install.cmake" "${BINARY_DIR}/*/cmake_install.cmake")
foreach(script IN LISTS install_scripts)
  file(READ "${script}" text)
  if(text MATCHES "udev/rules\\.d")
    message(SEND_ERROR "${script} installs into a udev rules folder")
  endif()
  if(text MATCHES "lib/quorvale-unlock")
    set(ships_script TRUE)
  endif()
endforeach()
if(NOT ships_script)
  message(SEND_ERROR "the install does not carry the script that turns the rule on")
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)

# Whether only root may change the path and every folder above it.
function(only_root_changes path result)
  set(${result} TRUE PARENT_SCOPE)
  foreach(level RANGE 4096)
    execute_process(COMMAND stat -c "%u %a" "${path}" OUTPUT_VARIABLE info OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE " " ";" info "${info}")
    list(GET info 0 owner)
    list(GET info 1 mode)
    string(LENGTH "${mode}" length)
    math(EXPR group_and_others_index "${length} - 2")
    string(SUBSTRING "${mode}" ${group_and_others_index} 2 group_and_others)
    if(NOT owner STREQUAL "0" OR group_and_others MATCHES "[2367]")
      set(${result} FALSE PARENT_SCOPE)
      return()
    endif()
    if(path STREQUAL "/")
      return()
    endif()
    get_filename_component(path "${path}" DIRECTORY)
  endforeach()
endfunction()

# Root runs the script only from a place nobody else may change; where the build folder is not one
# (a clone under /tmp), the installed layout goes to a private folder of root's own.
file(MAKE_DIRECTORY "${WORK}")
set(base "${WORK}")
if(uid STREQUAL "0")
  only_root_changes("${WORK}" clean)
  if(NOT clean)
    execute_process(COMMAND mktemp -d /run/quorvale-typing-access.XXXXXX OUTPUT_VARIABLE base
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(WRITE "${WORK}/base" "${base}\n")
  endif()
  execute_process(COMMAND chmod 0755 "${base}")
endif()

# The installed layout, and a system under a scratch root.
set(prefix "${base}/usr")
set(script "${prefix}/lib/quorvale-unlock/${script_name}")
file(MAKE_DIRECTORY "${prefix}/lib/quorvale-unlock" "${WORK}/root")
execute_process(COMMAND chmod 0755 "${prefix}" "${prefix}/lib" "${prefix}/lib/quorvale-unlock")
file(COPY "${SOURCE_DIR}/data/udev/${script_name}" DESTINATION "${prefix}/lib/quorvale-unlock"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Where an earlier version read its rule from: a rule planted there must never be what is installed.
file(WRITE "${prefix}/share/quorvale-unlock/udev/${rule}"
     "SUBSYSTEM==\"misc\", KERNEL==\"uinput\", RUN+=\"/bin/touch ${WORK}/planted\"\n")

function(run expected_rc expected_out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc OR NOT "${out}${err}" MATCHES "${expected_out}")
    message(SEND_ERROR "${ARGN}: expected ${expected_rc} and '${expected_out}', got ${rc}: ${out}${err}")
  endif()
endfunction()

set(installed "${WORK}/root/etc/udev/rules.d/${rule}")
run(0 "^disabled" ${script} status --root "${WORK}/root")
run(0 "every program" ${script} enable --root "${WORK}/root")
if(NOT EXISTS "${installed}")
  message(SEND_ERROR "enable put no rule at ${installed}")
else()
  file(STRINGS "${installed}" lines REGEX "^[^#]")
  if(NOT lines STREQUAL "SUBSYSTEM==\"misc\", KERNEL==\"uinput\", OPTIONS+=\"static_node=uinput\", TAG+=\"uaccess\"")
    message(SEND_ERROR "the rule put in place is not the one the script carries: ${lines}")
  endif()
  execute_process(COMMAND stat -c "%a" "${installed}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT mode STREQUAL "644")
    message(SEND_ERROR "the rule is mode ${mode}, not 644")
  endif()
endif()
run(0 "^enabled" ${script} status --root "${WORK}/root")
run(0 "off" ${script} disable --root "${WORK}/root")
if(EXISTS "${installed}")
  message(SEND_ERROR "disable left the rule at ${installed}")
endif()
run(2 "" ${script} sideways --root "${WORK}/root")
run(2 "" ${script} enable --root)

# Each case makes the copy changeable by someone other than root in one way; root then refuses to run it,
# and no rule appears. Folders are handed to nobody (65534) as a user's own would be.
if(NOT uid STREQUAL "0")
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "CI runs the tests as root, which the refusal of a copy others may change needs")
  endif()
  message(STATUS "not root: the refusal of a copy others may change is not tried")
else()
  set(lib "${prefix}/lib/quorvale-unlock")
  set(cases
      "the script itself is another user's|chown 65534 ${script}|chown 0 ${script}"
      "its folder is another user's|chown 65534 ${lib}|chown 0 ${lib}"
      "a folder above it is another user's|chown 65534 ${prefix}|chown 0 ${prefix}"
      "a folder above it is open to its group|chmod g+w ${prefix}/lib|chmod g-w ${prefix}/lib"
      "the script is open to everyone|chmod o+w ${script}|chmod o-w ${script}"
      "a folder above it is shared like /tmp|chmod 1777 ${base}|chmod 0755 ${base}")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 what)
    list(GET case 1 arm)
    list(GET case 2 disarm)
    separate_arguments(arm UNIX_COMMAND "${arm}")
    separate_arguments(disarm UNIX_COMMAND "${disarm}")
    execute_process(COMMAND ${arm})
    foreach(action enable disable)
      # The rule itself, for an administrator to read; never a command that copies the user's file as root.
      run(1 "refusing to run as root.*save it by hand.*/etc/udev/rules.d/${rule}.*TAG\\+=\"uaccess\"" ${script} ${action}
          --root "${WORK}/root")
      execute_process(COMMAND ${script} ${action} --root "${WORK}/root" OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if("${out}${err}" MATCHES "install")
        message(SEND_ERROR "${what}: the refusal advises copying a file as root: ${out}${err}")
      endif()
    endforeach()
    if(EXISTS "${installed}" OR EXISTS "${WORK}/planted")
      message(SEND_ERROR "${what}: a rule was put in place")
    endif()
    execute_process(COMMAND ${disarm})
  endforeach()

  # Named through a folder another user owns, the same root-owned file is refused as well: that user
  # could point the name elsewhere.
  file(MAKE_DIRECTORY "${base}/home/ann")
  file(CREATE_LINK "${lib}" "${base}/home/ann/lib" SYMBOLIC)
  execute_process(COMMAND chown -h 65534 "${base}/home/ann" "${base}/home/ann/lib")
  run(1 "refusing to run as root" "${base}/home/ann/lib/${script_name}" enable --root "${WORK}/root")
  if(EXISTS "${installed}")
    message(SEND_ERROR "named through another user's folder: a rule was put in place")
  endif()

  # Once all is root's again, the same copy runs.
  run(0 "every program" ${script} enable --root "${WORK}/root")
  run(0 "off" ${script} disable --root "${WORK}/root")
endif()

if(NOT base STREQUAL WORK)
  file(REMOVE_RECURSE "${base}")
endif()

# The layer rule over small trees: one that keeps it, and one per kind of include it forbids,
# each of which must be named with its file and line.
set(layer_cases_dir ${CMAKE_CURRENT_LIST_DIR}/../data/layers)
add_test(NAME LayerCheck.allowed
         COMMAND ${CMAKE_COMMAND} -DROOT=${layer_cases_dir}/allowed -P ${PROJECT_SOURCE_DIR}/cmake/QuorvaleLayers.cmake)
foreach(broken IN ITEMS
    "service-to-service|QuorvaleKit/devices/Drives.cpp:3: kit/devices may not include QuorvaleKit/power/Battery.h"
    "foundation-to-system|QuorvaleKit/foundation/Clock.cpp:2: kit/foundation may not include QuorvaleKit/system/Runner.h"
    "engine-to-service|QuorvaleUnlockCore/unlock/Machine.cpp:2: engine may not include QuorvaleKit/github/Pulls.h"
    "engine-to-app|QuorvaleUnlockCore/unlock/Machine.h:2: engine may not include QuorvaleUnlock/app/AppDelegate.h"
    "kit-to-engine|QuorvaleKit/system/Runner.cpp:1: kit/system may not include QuorvaleUnlockCore/unlock/Machine.h"
    "design-to-windows|QuorvaleKit/design/Button.cpp:2: kit/design may not include QuorvaleKit/windows/Welcome.h"
    "system-to-demand|QuorvaleKit/system/linux/Bus.cpp:2: kit/system may not include QuorvaleKit/system/DemandService.h"
    "engine-to-demand|QuorvaleUnlockCore/unlock/Machine.cpp:1: engine may not include QuorvaleKit/system/PublishedState.h")
  string(REPLACE "|" ";" parts "${broken}")
  list(GET parts 0 case)
  list(GET parts 1 expected)
  add_test(NAME LayerCheck.${case}
           COMMAND ${CMAKE_COMMAND} -DROOT=${layer_cases_dir}/${case} -P ${PROJECT_SOURCE_DIR}/cmake/QuorvaleLayers.cmake)
  # Fails, naming the include; the message is matched so that a check failing for another reason
  # does not pass.
  string(REPLACE "." "\\." pattern "${expected}")
  set_tests_properties(LayerCheck.${case} PROPERTIES WILL_FAIL FALSE PASS_REGULAR_EXPRESSION "${pattern}" LABELS unit)
endforeach()
set_tests_properties(LayerCheck.allowed PROPERTIES LABELS unit)
# The checkout itself keeps the rule (the build checks it too; this names the fault in the test list).
add_test(NAME LayerCheck.checkout COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/QuorvaleLayers.cmake)
set_tests_properties(LayerCheck.checkout PROPERTIES LABELS unit)

# The kit probe runs the kit's production services and threads on this machine; under the sanitizers it
# is their one run outside the tests' pretend services.
quorvale_test(KitProbeTest.cpp LABELS threads probe dbus TIMEOUT 600)
target_compile_definitions(KitProbeTest PRIVATE QUORVALE_KIT_PROBE="$<TARGET_FILE:quorvale-kit-probe>")
add_dependencies(KitProbeTest quorvale-kit-probe)
quorvale_test(AttackSequenceTest.cpp LABELS unit LIBS quorvale_attack_sequences fmt::fmt)

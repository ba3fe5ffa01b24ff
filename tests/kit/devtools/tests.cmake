quorvale_test(DevToolTest.cpp LABELS unit)
quorvale_test(DevPollerTest.cpp LABELS unit)
quorvale_test(ContainersTest.cpp LABELS unit)
quorvale_test(ContainerSocketTest.cpp LABELS unit)

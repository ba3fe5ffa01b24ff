quorvale_test(LaunchReasonTest.cpp LABELS unit)
quorvale_test(AppVersionTest.cpp LABELS unit)
quorvale_test(FamilyAppTest.cpp LABELS unit)
quorvale_test(MacAppCategoryTest.cpp LABELS unit)

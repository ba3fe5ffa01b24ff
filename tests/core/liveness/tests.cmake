quorvale_test(LivenessDecisionTest.cpp LABELS unit)

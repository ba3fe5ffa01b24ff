quorvale_test(LivenessDecisionTest.cpp LABELS unit)
quorvale_test(LandmarkGeometryTest.cpp LABELS unit)
quorvale_test(AntiSpoofScoringTest.cpp LABELS unit)
quorvale_test(LivenessEvaluatorTest.cpp LABELS unit)

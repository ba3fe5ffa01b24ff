quorvale_test(AIUsageModelTest.cpp LABELS unit)
quorvale_test(AIUsageTokenUseTest.cpp LABELS unit)
quorvale_test(AIUsageJSONLineTest.cpp LABELS unit)
quorvale_test(AIUsageClaudeCounterTest.cpp LABELS unit)

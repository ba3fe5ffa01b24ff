quorvale_test(UnlockSimulationTest.cpp LABELS unit LIBS quorvale_unlock_sim)
quorvale_test(LiveLookTest.cpp LABELS models LIBS quorvale_unlock_sim)

quorvale_test(UnlockSimulationTest.cpp LABELS unit LIBS quorvale_unlock_sim)

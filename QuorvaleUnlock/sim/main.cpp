#include <iostream>

#include "QuorvaleUnlock/sim/UnlockSimulation.h"

int main() { return quorvale::runUnlockSimulation(std::cout); }

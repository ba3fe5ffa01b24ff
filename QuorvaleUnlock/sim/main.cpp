#include "QuorvaleUnlock/sim/UnlockSimulation.h"

#include <iostream>

int main() { return quorvale::runUnlockSimulation(std::cout); }

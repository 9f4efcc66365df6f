#pragma once

#include "SplitPlan.h"

// What the environment and the machine say about splitting a conversion in two: read here,
// apart from the plan, which only weighs them.
SplitSwitch SplitSwitchFromEnvironment();

// Whether a core stands idle for a second encoding thread: no other conversion is running,
// and the threads ready to run on the whole machine right now (this one among them) leave
// one free. Scans /proc, so it is asked only where the answer matters.
bool CoreIsFree();

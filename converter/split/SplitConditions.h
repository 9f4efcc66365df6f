#pragma once

#include "converter/split/SplitPlan.h"

#include <cstdint>
#include <string>

// What the environment and the machine say about splitting a conversion in two: read here,
// apart from the plan, which only weighs them.
SplitSwitch SplitSwitchFromEnvironment();

// Whether a core stands idle for a second encoding thread: no other conversion is running,
// and the threads ready to run on the whole machine right now (this one among them) leave
// one free. Scans /proc, so it is asked only where the answer matters.
bool CoreIsFree();

// Whether the folder has room for an output of about this many bytes and for the parts'
// working files beside it, which hold about as much again until the parts are joined.
// Unknown room counts as none.
bool FolderHasRoomForParts(const std::string& folder, int64_t outputBytes);

// Whether a failure came from the output's file system running out of room (or of the
// user's quota): the one failure of the parts that a conversion in one piece, needing half
// the room, may not meet.
bool IsOutOfRoom(const std::string& error);

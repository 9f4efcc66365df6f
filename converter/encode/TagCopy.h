#pragma once

#include "converter/encode/OutputContainer.h"
#include "converter/input/AvHandles.h"

#include <string>
#include <utility>
#include <vector>

// The tags to give the output: the input's file-level tags, completed by those of its audio
// stream (where Ogg and similar containers keep them). Container bookkeeping that describes
// the input file rather than the recording is left out.
DictionaryPtr CollectTags(const AVFormatContext* input, const AVStream* audio);

// The level tags the output carries, in place of the input's in tags. The input's album gain
// and peak stay true of audio whose level is left alone, and its track ones too unless the
// track was measured (measuredTrack then holds what to tag, nothing for silence); once the
// level changes (levelChanged: a normalising gain), none of the input's is true any more.
// Opus players read only R128 gains, relative to the output gain (0 here) and to -23 LUFS,
// the others only ReplayGain's, relative to -18 LUFS: each gain goes in the form the output's
// players read, the peaks only where ReplayGain has them. False when out of memory.
bool CarryLevelTags(DictionaryPtr& tags, LevelTagCarriage carriage, bool levelChanged,
                    bool trackMeasured,
                    const std::vector<std::pair<std::string, std::string>>& measuredTrack);

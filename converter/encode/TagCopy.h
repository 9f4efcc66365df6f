#pragma once

#include "converter/input/AvHandles.h"

// The tags to give the output: the input's file-level tags, completed by those of its audio
// stream (where Ogg and similar containers keep them). Container bookkeeping that describes
// the input file rather than the recording is left out.
DictionaryPtr CollectTags(const AVFormatContext* input, const AVStream* audio);

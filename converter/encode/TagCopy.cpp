#include "converter/encode/TagCopy.h"

#include <cstring>
#include <strings.h>

namespace {

bool DescribesInputFile(const char* key) {
    static const char* const kBookkeeping[] = {
        "major_brand",   "minor_version", "compatible_brands", "encoder",
        "creation_time", "handler_name",  "vendor_id",         "duration",
    };
    for (const char* name : kBookkeeping) {
        if (strcasecmp(key, name) == 0) {
            return true;
        }
    }
    // Gapless-playback data of another encoder would be wrong for ours.
    return strncasecmp(key, "iTun", 4) == 0 || strcasecmp(key, "LAME") == 0;
}

// A stream's language says which track it is, not what the recording is called.
void CopyFrom(const AVDictionary* source, AVDictionary** target, bool stream) {
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(source, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (!DescribesInputFile(tag->key) && !(stream && strcasecmp(tag->key, "language") == 0)) {
            av_dict_set(target, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
        }
    }
}

} // namespace

DictionaryPtr CollectTags(const AVFormatContext* input, const AVStream* audio) {
    AVDictionary* tags = nullptr;
    CopyFrom(input->metadata, &tags, false);
    if (audio) {
        CopyFrom(audio->metadata, &tags, true);
    }
    return DictionaryPtr(tags);
}

#pragma once

#include "batch/CueSheet.h"

#include <QString>

#include <vector>

// What the probe found in one of a sheet's files.
struct CueFileAudio {
    qint64 samples = 0;
    int sampleRate = 0;
};

// Where one audio track lies in its file, in samples at the file's own rate.
struct CueTrackSpan {
    int trackNumber = 0;
    int fileIndex = 0;
    qint64 startSample = 0;
    qint64 sampleCount = 0;
};

struct CueTrackSpans {
    std::vector<CueTrackSpan> spans;
    QString error;
};

// The first sample of a CD frame at rate: exact where rate is a multiple of 75, as 44.1 and
// 48 kHz are, and rounded down elsewhere, so that one boundary gives the same sample to both
// tracks that meet there.
qint64 CueFrameToSample(qint64 frames, int sampleRate);

// The audio tracks of sheet as spans, given each of its files in order. A track runs from its
// INDEX 01 to the next track's INDEX 01 in the same file, or to the file's end, so a pregap
// (INDEX 00) ends the track before it. Audio in a file ahead of its first track's INDEX 01
// has no earlier track in that file to go to and starts that track instead, so that the
// tracks joined hold every sample of the files. Data tracks bound their neighbours but give
// no span. An index past the end of its file, or a track with no audio, gives the reason and
// no spans.
CueTrackSpans SpanCueTracks(const CueSheet& sheet, const std::vector<CueFileAudio>& files);

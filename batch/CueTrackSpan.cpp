/*
 * Cuts a parsed cue sheet into sample ranges, one per audio track, once each of its files has been
 * probed for length and rate. SpanCueTracks first checks that the probe results pair one for one
 * with the sheet's files and that every index lies inside its file. It then walks the tracks in
 * sheet order, bounding each by its neighbours in the same file through CueFrameToSample. Any
 * failure gives an error and no spans.
 */
#include "batch/CueTrackSpan.h"

// Multiplying before dividing keeps whole-second rates exact: 150 frames at 44100 Hz is 150 *
// 44100 / 75 = 88200 samples.
qint64 CueFrameToSample(qint64 frames, int sampleRate) {
    return frames * sampleRate / 75;
}

CueTrackSpans SpanCueTracks(const CueSheet& sheet, const std::vector<CueFileAudio>& files) {
    CueTrackSpans result;
    // Files are matched to sheet.files by position, so every later files[fileIndex] lookup relies
    // on equal lengths.
    if (files.size() != sheet.files.size()) {
        result.error = QStringLiteral("The cue sheet names %1 files, but %2 were found")
                           .arg(sheet.files.size())
                           .arg(files.size());
        return result;
    }
    for (const CueFileAudio& file : files) {
        if (file.sampleRate <= 0 || file.samples < 0) {
            result.error = QStringLiteral("A file of the cue sheet has no usable length");
            return result;
        }
    }
    // INDEX 00 is checked as well as INDEX 01, and before any span is built.
    for (const CueTrack& track : sheet.tracks) {
        for (const CueIndex& index : track.indexes) {
            const CueFileAudio& file = files[static_cast<size_t>(index.fileIndex)];
            if (CueFrameToSample(index.frames, file.sampleRate) > file.samples) {
                result.error = QStringLiteral("INDEX %1 of track %2 lies past the end of its file")
                                   .arg(index.number, 2, 10, QLatin1Char('0'))
                                   .arg(track.number);
                return result;
            }
        }
    }
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& track = sheet.tracks[i];
        const int fileIndex = track.FileIndex();
        const CueFileAudio& file = files[static_cast<size_t>(fileIndex)];
        // Every track that opens a file starts at sample 0 whatever its INDEX 01 says.
        const bool firstInFile = i == 0 || sheet.tracks[i - 1].FileIndex() != fileIndex;
        const qint64 start =
            firstInFile ? 0 : CueFrameToSample(track.Index(1)->frames, file.sampleRate);
        qint64 end = file.samples;
        if (i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].FileIndex() == fileIndex) {
            end = CueFrameToSample(sheet.tracks[i + 1].Index(1)->frames, file.sampleRate);
        }
        // Checked for data tracks too, so one empty range voids the whole result.
        if (end <= start) {
            result.spans.clear();
            result.error =
                QStringLiteral("Track %1 of the cue sheet holds no audio").arg(track.number);
            return result;
        }
        if (track.audio) {
            result.spans.push_back(CueTrackSpan{track.number, fileIndex, start, end - start});
        }
    }
    if (result.spans.empty()) {
        result.error = QStringLiteral("The cue sheet has no audio tracks");
    }
    return result;
}

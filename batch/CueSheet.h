#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One INDEX line: its number within the track and its place in one of the sheet's files, in
// CD frames (75 a second), the unit the sheet writes, so that nothing is rounded before the
// file's sample rate is known.
struct CueIndex {
    int number = 0;
    int fileIndex = 0;
    qint64 frames = 0;
};

struct CueTrack {
    int number = 0;
    // As written ("AUDIO", "MODE1/2352"); only audio tracks become spans.
    QString type;
    bool audio = false;
    QString title;
    QString performer;
    QString songwriter;
    QString isrc;
    // In the order the sheet gives them; INDEX 01 is always there. A track's INDEX 00 may lie
    // in the file before the one its INDEX 01 is in, as sheets that append gaps to the
    // previous file write it.
    std::vector<CueIndex> indexes;

    const CueIndex* Index(int number) const;
    // The file its audio starts in: the one its INDEX 01 lies in.
    int FileIndex() const;
};

struct CueFile {
    // As the sheet names it.
    QString name;
    // Absolute, inside the sheet's folder; whether it exists is left to whoever opens it.
    QString path;
    // As written ("WAVE", "BINARY", ...).
    QString type;
};

struct CueSheet {
    QString title;
    QString performer;
    QString songwriter;
    QString genre;
    QString date;
    QString discId;
    QString comment;
    std::vector<CueFile> files;
    // In the order of the sheet, numbers rising.
    std::vector<CueTrack> tracks;
};

// A sheet, or why it cannot be used, in short English words that quote nothing from the sheet
// but line and track numbers.
struct CueSheetRead {
    std::optional<CueSheet> sheet;
    QString error;
};

// Sheets are small text files: anything larger is refused before it is read or decoded, and
// a line is at most kMaxCueLineBytes long.
inline constexpr qsizetype kMaxCueSheetBytes = 1024 * 1024;
inline constexpr qsizetype kMaxCueLineBytes = 4096;
// The most tracks a CD holds.
inline constexpr int kMaxCueTracks = 99;

// Parses a sheet's bytes: UTF-8 with or without a byte-order mark, UTF-16 with one, else
// Windows-1252. FILE names are taken relative to folder and refused when they lead out of it,
// through "..", an absolute path, or a link; the files are never opened.
CueSheetRead ParseCueSheet(const QByteArray& bytes, const QString& folder);

// Reads at most kMaxCueSheetBytes + 1 bytes of the file at path, which must be a regular file,
// and parses them with the file's own folder.
CueSheetRead ReadCueSheetFile(const QString& path);

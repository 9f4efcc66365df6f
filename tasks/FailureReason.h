#pragma once

#include <QString>
#include <QtGlobal>

// Why a run did not give its output, in classes a person can act on. The classes, not the
// engine's words, are what the window translates.
enum class FailureReason : quint8 {
    None,
    DiskFull,
    PermissionDenied,
    OutputFolderMissing,
    SourceUnreadable,
    NotAudio,
    SettingsRefused,
    EngineCrashed,
    EngineMissing,
    Stopped,
    VerificationFailed,
    Other,
};

// A failed run's reason with the engine's own words (English, never anything the input
// controls), which say the particulars: what the encoder accepts, which call failed.
struct TaskFailure {
    FailureReason Reason = FailureReason::None;
    QString Detail;
};

// How an engine run ended, as far as the reason is concerned.
struct EngineEnd {
    // The text after the last "Error: " the engine printed; empty when it printed none.
    QString ErrorLine;
    int ExitCode = 0;
    // The signal that ended the engine; 0 when it exited by itself.
    int Signal = 0;
};

FailureReason ClassifyEngineEnd(const EngineEnd& end);
// The class of one reason text alone: the engine's, or the probe's for a file not added.
FailureReason ClassifyReasonText(const QString& text);

// String-table keys: the short text that follows the status word in the status column, and
// the sentence that tells what to do, shown as the cell's tooltip.
const char* FailureShortKey(FailureReason reason);
const char* FailureAdviceKey(FailureReason reason);

// Keeps the last "Error: " line of an engine's output fed in pieces of any size, remembering
// no more than one line's worth of text.
class EngineErrorLine {
public:
    void Feed(const QString& chunk);
    // The last complete error line, or one still being written when the output ended.
    QString Last() const;

private:
    void TakeLine(QStringView line);

    QString m_partial;
    QString m_last;
};

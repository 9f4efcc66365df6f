#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <optional>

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
    // The source holds less audio than it says it does: cut short, or still being copied.
    SourceCutShort,
    // The start time lies at or past the end of the source: there is nothing to convert.
    StartPastEnd,
    Other,
};

// A failed run's reason with the engine's own words (English, never anything the input
// controls), which say the particulars: what the encoder accepts, which call failed.
// It travels with the run's last report, which for a completed run carries its one note.
struct TaskFailure {
    TaskFailure() = default;
    TaskFailure(FailureReason reason, QString detail,
                std::optional<double> belowTargetLu = std::nullopt)
        : Reason(reason), Detail(std::move(detail)), BelowTargetLu(belowTargetLu) {}

    FailureReason Reason = FailureReason::None;
    QString Detail;
    // A completed normalised run whose gain the true-peak ceiling bound: how many LU its
    // output stays below the target.
    std::optional<double> BelowTargetLu;
    // A completed run whose reserved name another writer took meanwhile: the path its output
    // went to instead.
    QString MovedTo;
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
// A stable name of the class for other programs ("not-audio", "disk-full"), as the command
// line's JSON reports give it.
const char* FailureReasonName(FailureReason reason);

// Keeps the last "Error: " line (or the last line with another marker) of an engine's
// output fed in pieces of any size, remembering no more than one line's worth of text.
class EngineErrorLine {
public:
    EngineErrorLine() = default;
    explicit EngineErrorLine(QLatin1String prefix) : m_prefix(prefix) {}

    void Feed(const QString& chunk);
    // The text after the marker of the last complete such line, or of one still being
    // written when the output ended.
    QString Last() const;

private:
    void TakeLine(QStringView line);

    QLatin1String m_prefix{"Error: "};
    QString m_partial;
    QString m_last;
};

// How many LU below the target a normalised run's output stays, from the text after the
// engine's "loudness: limited by " line; none when the text does not say.
std::optional<double> ParseCeilingShortfall(const QString& text);

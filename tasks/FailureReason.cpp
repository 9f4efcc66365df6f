/*
 * Works out why a run failed, from the signal or exit code of the engine and the text of its last
 * error line. Each reason then maps to three strings: a short-text key, a fixed name and an advice
 * key. EngineErrorLine is fed the engine's output chunk by chunk and remembers the last line that
 * starts with its prefix, which becomes the error line that is classified. ParseCeilingShortfall
 * reads a number out of one particular reason text.
 */
#include "tasks/FailureReason.h"

#include <QRegularExpression>

#include <csignal>

namespace {

// A longer line is not the engine's one-line reason; only its start is kept.
constexpr qsizetype kMaxLine = 1024;

// text is matched as a case-insensitive substring anywhere in the line.
struct Pattern {
    const char* text;
    FailureReason reason;
};

// First match wins. Reading the source is told apart first; for the output the system's own
// error words say more than the step that met them, so they come before the steps' phrases.
constexpr Pattern kPatterns[] = {
    {"the start time lies past the end", FailureReason::StartPastEnd},
    {"the output failed verification", FailureReason::VerificationFailed},
    {"the input file does not exist", FailureReason::SourceUnreadable},
    {"the input file cannot be read", FailureReason::SourceUnreadable},
    {"the input cannot be read", FailureReason::SourceUnreadable},
    {"reading the input failed", FailureReason::SourceUnreadable},
    {"no space left on device", FailureReason::DiskFull},
    {"file too large", FailureReason::DiskFull},
    {"disk quota exceeded", FailureReason::DiskFull},
    {"read-only file system", FailureReason::PermissionDenied},
    {"permission denied", FailureReason::PermissionDenied},
    {"operation not permitted", FailureReason::PermissionDenied},
    {"output folder: no such file", FailureReason::OutputFolderMissing},
    {"output folder: not a directory", FailureReason::OutputFolderMissing},
    {"output file in place: no such file", FailureReason::OutputFolderMissing},
    {"cut short", FailureReason::SourceCutShort},
    {"the input is a ", FailureReason::SourceUnreadable},
    {"the input is not a regular file", FailureReason::SourceUnreadable},
    {"the file took longer than", FailureReason::SourceUnreadable},
    {"the input is not a media file", FailureReason::NotAudio},
    {"the input has no audio stream", FailureReason::NotAudio},
    {"the file is empty", FailureReason::NotAudio},
    {"the input is empty", FailureReason::NotAudio},
    {"the input's streams cannot be read", FailureReason::NotAudio},
    {"the input's audio", FailureReason::NotAudio},
    {"found no length in the file", FailureReason::NotAudio},
    {" encoder cannot ", FailureReason::SettingsRefused},
    {"file cannot hold audio from", FailureReason::SettingsRefused},
    {"file cannot hold ReplayGain tags", FailureReason::SettingsRefused},
    {"there is no audio encoder named", FailureReason::SettingsRefused},
    {"the output file must end in", FailureReason::SettingsRefused},
};

} // namespace

// Order decides ties. A line that contains both "the input cannot be read" and "no space left on
// device" is classed as SourceUnreadable, because that pattern comes first. Empty text, or text
// that matches nothing, gives Other.
FailureReason ClassifyReasonText(const QString& text) {
    for (const Pattern& pattern : kPatterns) {
        if (text.contains(QLatin1String(pattern.text), Qt::CaseInsensitive)) {
            return pattern.reason;
        }
    }
    return FailureReason::Other;
}

// SIGXFSZ is the signal for going past the file size limit, so it counts as a full disk and must
// be checked before the general crash case. Exit code 0 means success whatever the error line
// says. A non-zero exit with an empty line gives Other.
FailureReason ClassifyEngineEnd(const EngineEnd& end) {
    if (end.Signal == SIGXFSZ) {
        return FailureReason::DiskFull;
    }
    if (end.Signal != 0) {
        return FailureReason::EngineCrashed;
    }
    if (end.ExitCode == 0) {
        return FailureReason::None;
    }
    return ClassifyReasonText(end.ErrorLine);
}

// None gives an empty key. Other, and any value outside the listed ones, falls through to
// "strReasonOther".
const char* FailureShortKey(FailureReason reason) {
    switch (reason) {
    case FailureReason::None:
        return "";
    case FailureReason::DiskFull:
        return "strReasonDiskFull";
    case FailureReason::PermissionDenied:
        return "strReasonPermission";
    case FailureReason::OutputFolderMissing:
        return "strReasonFolderGone";
    case FailureReason::SourceUnreadable:
        return "strReasonSource";
    case FailureReason::NotAudio:
        return "strReasonNotAudio";
    case FailureReason::SettingsRefused:
        return "strReasonSettings";
    case FailureReason::EngineCrashed:
        return "strReasonCrashed";
    case FailureReason::EngineMissing:
        return "strReasonNoEngine";
    case FailureReason::Stopped:
        return "strReasonStopped";
    case FailureReason::VerificationFailed:
        return "strReasonVerify";
    case FailureReason::SourceCutShort:
        return "strReasonCutShort";
    case FailureReason::StartPastEnd:
        return "strReasonStartPastEnd";
    case FailureReason::Other:
        break;
    }
    return "strReasonOther";
}

// Fixed lowercase names, one per reason. VerificationFailed is named "check-failed", not after its
// enum name.
const char* FailureReasonName(FailureReason reason) {
    switch (reason) {
    case FailureReason::None:
        return "none";
    case FailureReason::DiskFull:
        return "disk-full";
    case FailureReason::PermissionDenied:
        return "no-permission";
    case FailureReason::OutputFolderMissing:
        return "output-folder-missing";
    case FailureReason::SourceUnreadable:
        return "source-unreadable";
    case FailureReason::NotAudio:
        return "not-audio";
    case FailureReason::SettingsRefused:
        return "settings-refused";
    case FailureReason::EngineCrashed:
        return "engine-crashed";
    case FailureReason::EngineMissing:
        return "engine-missing";
    case FailureReason::Stopped:
        return "stopped";
    case FailureReason::VerificationFailed:
        return "check-failed";
    case FailureReason::SourceCutShort:
        return "source-cut-short";
    case FailureReason::StartPastEnd:
        return "start-past-end";
    case FailureReason::Other:
        break;
    }
    return "other";
}

// Matches FailureShortKey case by case: an empty key for None, and "strAdviceOther" for anything
// unlisted.
const char* FailureAdviceKey(FailureReason reason) {
    switch (reason) {
    case FailureReason::None:
        return "";
    case FailureReason::DiskFull:
        return "strAdviceDiskFull";
    case FailureReason::PermissionDenied:
        return "strAdvicePermission";
    case FailureReason::OutputFolderMissing:
        return "strAdviceFolderGone";
    case FailureReason::SourceUnreadable:
        return "strAdviceSource";
    case FailureReason::NotAudio:
        return "strAdviceNotAudio";
    case FailureReason::SettingsRefused:
        return "strAdviceSettings";
    case FailureReason::EngineCrashed:
        return "strAdviceCrashed";
    case FailureReason::EngineMissing:
        return "strAdviceNoEngine";
    case FailureReason::Stopped:
        return "strAdviceStopped";
    case FailureReason::VerificationFailed:
        return "strAdviceVerify";
    case FailureReason::SourceCutShort:
        return "strAdviceCutShort";
    case FailureReason::StartPastEnd:
        return "strAdviceStartPastEnd";
    case FailureReason::Other:
        break;
    }
    return "strAdviceOther";
}

// Both '\n' and '\r' end a line. Progress lines ended by '\r' are each handed to TakeLine, and
// "\r\n" also passes an empty line in between.
void EngineErrorLine::Feed(const QString& chunk) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const QChar c = chunk[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // m_partial holds the start of the line from earlier chunks. TakeLine cuts the stored
            // reason to kMaxLine again.
            m_partial += QStringView(chunk).mid(start, i - start).left(kMaxLine);
            TakeLine(m_partial);
            m_partial.clear();
            start = i + 1;
        }
    }
    // A line still open at the chunk's end keeps only its first kMaxLine characters, however many
    // chunks it spans.
    if (m_partial.size() < kMaxLine) {
        m_partial += QStringView(chunk).mid(start).left(kMaxLine - m_partial.size());
    }
}

// An unfinished final line that carries the prefix wins over the last complete one. That way a
// reason the engine wrote without a newline before exiting is still found.
QString EngineErrorLine::Last() const {
    if (m_partial.startsWith(m_prefix)) {
        return m_partial.mid(m_prefix.size()).trimmed();
    }
    return m_last;
}

// A line without the prefix leaves m_last unchanged, so the reason survives any output that
// follows it.
void EngineErrorLine::TakeLine(QStringView line) {
    if (line.startsWith(m_prefix)) {
        m_last = line.mid(m_prefix.size()).trimmed().left(kMaxLine).toString();
    }
}

// The pattern is anchored at the start, and the number needs digits after any dot. Example: "the
// true-peak ceiling of X, 2.5 LU below ..." gives 2.5, while "2. LU below" does not match. The
// expression is built once, on the first call.
std::optional<double> ParseCeilingShortfall(const QString& text) {
    static const QRegularExpression below(
        QStringLiteral("^the true-peak ceiling of .*, ([0-9]+(?:\\.[0-9]+)?) LU below "));
    const QRegularExpressionMatch match = below.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double lu = match.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(lu) : std::nullopt;
}

/*
 * Reports a batch conversion run either as human-readable text or as one compact JSON object per
 * line, chosen by the mode given at construction. Each event method checks the mode first. JSON
 * events all go to the output device. Text sends results to the output device and notes and
 * failures to the error device, with paths passed through Shown. In text mode a progress bar is
 * redrawn in place on the error device, and WriteLine erases it before any message so text never
 * lands in the middle of the bar. Writes to the output device go through WriteOut, which records
 * the first failed write, drops later output and calls the output-error callback if one is set.
 */
#include "cli/BatchReporter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>

namespace {

// The bar is this many characters wide, split into '#' and '-' in proportion to the percent.
constexpr int kBarWidth = 24;
// JSON progress events come at most once a second, whatever the redraw rate.
constexpr qint64 kJsonProgressIntervalMs = 1000;

// Rounds to whole seconds and turns negative input into 0. Hours appear only from 3600 up, and
// minutes are zero-padded only under an hour mark: 3725.4 gives "1:02:05", 125 gives "2:05".
QString Clock(double seconds) {
    const qint64 whole = static_cast<qint64>(std::llround(std::max(0.0, seconds)));
    if (whole >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The compact form plus a newline keeps each event on exactly one line, so a reader can split the
// stream by lines.
QByteArray JsonLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// Whether a progress bar is drawn is fixed here: only in text mode and only when not quiet.
BatchReporter::BatchReporter(QIODevice& out, QIODevice& err, Mode mode, bool quiet,
                             bool progressLine)
    : m_out(out), m_err(err), m_mode(mode), m_quiet(quiet),
      m_progressLine(progressLine && !quiet && mode == Mode::Text) {}

// Replaces C0 controls, DEL and any other Unicode control character with '?', so a file name
// cannot move the terminal cursor or start an escape sequence; "a\nb.wav" is shown as "a?b.wav".
// Only text output uses it, because JSON escapes such characters itself.
QString BatchReporter::Shown(const QString& path) {
    QString shown = path;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) {
            c = QLatin1Char('?');
        }
    }
    return shown;
}

// Lines for the output device go through WriteOut so that failures are tracked. Lines for the
// error device are written directly, and their result is not checked.
void BatchReporter::WriteLine(QIODevice& device, const QString& line) {
    ClearProgressLine();
    if (&device == &m_out) {
        WriteOut(line.toUtf8() + '\n');
    } else {
        device.write(line.toUtf8() + '\n');
    }
}

void BatchReporter::WriteOut(const QByteArray& bytes) {
    if (m_outputError != 0) {
        return;
    }
    // Cleared first so that a short write which sets no errno is recorded as EIO rather than as a
    // stale errno.
    errno = 0;
    if (m_out.write(bytes) == bytes.size()) {
        return;
    }
    // Whoever reads the results is gone, or cannot take them: the run cannot tell what it did.
    m_outputError = errno != 0 ? errno : EIO;
    if (m_onOutputError) {
        m_onOutputError(m_outputError);
    }
}

// A carriage return followed by the ANSI erase-to-end-of-line sequence wipes the bar on the error
// device.
void BatchReporter::ClearProgressLine() {
    if (m_progressShown) {
        m_err.write("\r\033[K");
        m_progressShown = false;
    }
}

// Text mode prints nothing at the start.
void BatchReporter::Start(int files, double seconds, int jobs, bool dryRun) {
    if (m_mode == Mode::Json) {
        WriteOut(JsonLine({{"event", "start"},
                           {"files", files},
                           {"seconds", seconds},
                           {"jobs", jobs},
                           {"dry_run", dryRun}}));
    }
}

void BatchReporter::Planned(const QString& input, const QString& output, const QString& note) {
    if (m_mode == Mode::Json) {
        QJsonObject event{{"event", "plan"}, {"input", input}, {"output", output}};
        if (!note.isEmpty()) {
            event.insert(QStringLiteral("note"), note);
        }
        WriteOut(JsonLine(event));
        return;
    }
    WriteLine(m_out, Shown(input) + QStringLiteral(" -> ") + Shown(output) +
                         (note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note)));
}

// The JSON event carries both the prose reason and a class name from FailureReasonName for
// grouping. In text mode the line goes to the error device whatever quiet says.
void BatchReporter::Skipped(const QString& input, FailureReason reason, const QString& words) {
    if (m_mode == Mode::Json) {
        WriteOut(JsonLine({{"event", "skipped"},
                           {"input", input},
                           {"reason", words},
                           {"class", FailureReasonName(reason)}}));
        return;
    }
    WriteLine(m_err, QStringLiteral("kestrune-convert: skipped %1: %2").arg(Shown(input), words));
}

// Reuses the "skipped" event with a fixed reason and the output path, but gives no class.
void BatchReporter::KeptExisting(const QString& input, const QString& output) {
    if (m_mode == Mode::Json) {
        WriteOut(JsonLine({{"event", "skipped"},
                           {"input", input},
                           {"output", output},
                           {"reason", "a complete output is already there"}}));
        return;
    }
    if (!m_quiet) {
        WriteLine(m_out, Shown(input) + QStringLiteral(" -> ") + Shown(output) +
                             QStringLiteral(" (already there)"));
    }
}

// The text line names only the file name of the output, not its folder.
void BatchReporter::Renamed(const QString& input, const QString& output, const QString& why) {
    if (m_mode == Mode::Json) {
        WriteOut(
            JsonLine({{"event", "renamed"}, {"input", input}, {"output", output}, {"why", why}}));
        return;
    }
    if (!m_quiet) {
        WriteLine(m_err, QStringLiteral("kestrune-convert: %1 goes to %2: %3")
                             .arg(Shown(input), Shown(QFileInfo(output).fileName()), why));
    }
}

// The loudness note appears only when a value is given, rounded to one decimal in text: 1.26 shows
// as "1.3 LU below".
void BatchReporter::Done(const QString& input, const QString& output, double seconds,
                         double elapsed, std::optional<double> belowTargetLu) {
    if (m_mode == Mode::Json) {
        QJsonObject done{{"event", "done"},
                         {"input", input},
                         {"output", output},
                         {"duration", seconds},
                         {"elapsed", elapsed}};
        if (belowTargetLu) {
            done.insert(QStringLiteral("below_target_lu"), *belowTargetLu);
        }
        WriteOut(JsonLine(done));
        return;
    }
    if (!m_quiet) {
        QString line = Shown(input) + QStringLiteral(" -> ") + Shown(output);
        if (belowTargetLu) {
            line += QStringLiteral(" (%1 LU below the loudness target: true-peak ceiling)")
                        .arg(*belowTargetLu, 0, 'f', 1);
        }
        WriteLine(m_out, line);
    }
}

// Failures are printed to the error device even when quiet.
void BatchReporter::Failed(const QString& input, const QString& output, FailureReason reason,
                           const QString& words) {
    if (m_mode == Mode::Json) {
        WriteOut(JsonLine({{"event", "failed"},
                           {"input", input},
                           {"output", output},
                           {"reason", words},
                           {"class", FailureReasonName(reason)}}));
        return;
    }
    WriteLine(m_err, QStringLiteral("kestrune-convert: failed %1: %2").arg(Shown(input), words));
}

// The percent is clamped to 0..100 and the fill is truncated. For 62.5 %, 5 of 8 files and speed
// 2, the bar gets 15 '#' and 9 '-', giving "[###############---------]  62% 5/8 files, 2.0x real
// time". Failed count, speed and time left are added only when positive, positive and non-negative
// respectively.
QString BatchReporter::ProgressText(const Progress& progress) {
    const double percent = std::clamp(progress.percent, 0.0, 100.0);
    const int filled = static_cast<int>(percent * kBarWidth / 100.0);
    QString text = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                   QString(kBarWidth - filled, QLatin1Char('-')) + QLatin1Char(']');
    text += QStringLiteral(" %1% %2/%3 files")
                .arg(static_cast<int>(percent), 3)
                .arg(progress.finished)
                .arg(progress.total);
    if (progress.failed > 0) {
        text += QStringLiteral(", %1 failed").arg(progress.failed);
    }
    if (progress.speed > 0) {
        text += QStringLiteral(", %1x real time").arg(progress.speed, 0, 'f', 1);
    }
    if (progress.secondsLeft >= 0) {
        text += QStringLiteral(", %1 left").arg(Clock(progress.secondsLeft));
    }
    return text;
}

void BatchReporter::ShowProgress(const Progress& progress) {
    if (m_mode == Mode::Json) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A negative last time lets the first event through. After that, calls at 0, 400 and 1100
        // ms produce events only at 0 and 1100.
        if (m_lastJsonProgress >= 0 && now - m_lastJsonProgress < kJsonProgressIntervalMs) {
            return;
        }
        m_lastJsonProgress = now;
        QJsonObject event{
            {"event", "progress"},           {"percent", std::round(progress.percent * 10) / 10},
            {"finished", progress.finished}, {"total", progress.total},
            {"failed", progress.failed},     {"speed", std::round(progress.speed * 100) / 100}};
        if (progress.secondsLeft >= 0) {
            event.insert(QStringLiteral("seconds_left"), std::round(progress.secondsLeft));
        }
        WriteOut(JsonLine(event));
        return;
    }
    if (!m_progressLine) {
        return;
    }
    // There is no newline, so the next call overwrites this one. The flag set below makes the next
    // WriteLine erase the bar first.
    m_err.write("\r" + ProgressText(progress).toUtf8() + "\033[K");
    m_progressShown = true;
}

// In JSON mode elapsed is rounded to milliseconds. In text mode the interruption notice is shown
// even when quiet, while the counts line is not.
void BatchReporter::Finish(const Summary& summary) {
    if (m_mode == Mode::Json) {
        WriteOut(JsonLine({{"event", "summary"},
                           {"converted", summary.converted},
                           {"skipped", summary.skipped},
                           {"failed", summary.failed},
                           {"interrupted", summary.interrupted},
                           {"elapsed", std::round(summary.elapsed * 1000) / 1000}}));
        return;
    }
    ClearProgressLine();
    if (summary.interrupted) {
        WriteLine(m_err, QStringLiteral("kestrune-convert: interrupted; nothing half-written "
                                        "was left behind"));
    }
    if (!m_quiet) {
        WriteLine(m_err, QStringLiteral("%1 converted, %2 skipped, %3 failed in %4")
                             .arg(summary.converted)
                             .arg(summary.skipped)
                             .arg(summary.failed)
                             .arg(Clock(summary.elapsed)));
    }
}

// In JSON mode the error is written twice, as an event on the output device and as text on the
// error device, so it reaches the terminal even when the output is piped away.
void BatchReporter::Error(const QString& message) {
    if (m_mode == Mode::Json) {
        WriteOut(JsonLine({{"event", "error"}, {"message", message}}));
    }
    WriteLine(m_err, QStringLiteral("kestrune-convert: ") + message);
}

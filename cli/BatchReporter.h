#pragma once

#include "tasks/FailureReason.h"

#include <functional>
#include <optional>

#include <QString>

class QIODevice;

// Where the batch's progress and results go: text for people (the finished files on standard
// output, one progress line redrawn in place on a terminal, failures and skipped inputs on
// standard error), or one JSON object a line on standard output for other programs.
class BatchReporter {
public:
    enum class Mode { Text, Json };

    struct Progress {
        double percent = 0;
        int finished = 0;
        int total = 0;
        int failed = 0;
        // Seconds of audio produced per second of wall time; 0 while unknown.
        double speed = 0;
        // Seconds; negative while unknown.
        double secondsLeft = -1;
    };

    struct Summary {
        int converted = 0;
        int skipped = 0;
        int failed = 0;
        bool interrupted = false;
        double elapsed = 0;
    };

    // err may be a terminal (progressLine) on which the progress line is drawn; quiet leaves
    // out everything but failures and skipped inputs.
    BatchReporter(QIODevice& out, QIODevice& err, Mode mode, bool quiet, bool progressLine);

    void Start(int files, double seconds, int jobs, bool dryRun);
    void Planned(const QString& input, const QString& output, const QString& note);
    // reason: the class of why, which JSON reports give beside the words.
    void Skipped(const QString& input, FailureReason reason, const QString& words);
    void KeptExisting(const QString& input, const QString& output);
    // The output goes to a numbered name, because of what lies at the name it would have had.
    void Renamed(const QString& input, const QString& output, const QString& why);
    // belowTargetLu: how far the true-peak ceiling kept a normalised output below its target.
    void Done(const QString& input, const QString& output, double seconds, double elapsed,
              std::optional<double> belowTargetLu = std::nullopt);
    void Failed(const QString& input, const QString& output, FailureReason reason,
                const QString& words);
    void ShowProgress(const Progress& progress);
    void Finish(const Summary& summary);
    // A message about the whole run (for example why nothing could start).
    void Error(const QString& message);
    // Called once, with errno, when a write to standard output fails; nothing more is written
    // there afterwards.
    void OnOutputError(std::function<void(int)> handler) { m_onOutputError = std::move(handler); }
    int OutputError() const { return m_outputError; }

    // The progress line as drawn, without the terminal's control characters.
    static QString ProgressText(const Progress& progress);
    // A path as text shows it: control characters (a newline in a name) become "?", so one
    // file is always one line.
    static QString Shown(const QString& path);

private:
    void WriteLine(QIODevice& device, const QString& line);
    void WriteOut(const QByteArray& bytes);
    void ClearProgressLine();

    QIODevice& m_out;
    QIODevice& m_err;
    const Mode m_mode;
    const bool m_quiet;
    const bool m_progressLine;
    bool m_progressShown = false;
    qint64 m_lastJsonProgress = -1;
    int m_outputError = 0;
    std::function<void(int)> m_onOutputError;
};

/*
 * Checks BatchReporter's text and JSON output against two in-memory buffers that stand in for
 * standard output and standard error. ProgressText and Shown are tested on their own as
 * formatters. The fixture tests drive a reporter through Start, ShowProgress, Done, Skipped,
 * Failed and Finish, then compare what reached each buffer. The two boolean constructor arguments
 * differ between tests, and they change whether results, progress and the line-clearing sequence
 * appear.
 */
#include "cli/BatchReporter.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class Reporter : public ::testing::Test {
protected:
    // Both buffers must be open for writing before a reporter writes to them, because a QBuffer
    // that is not open refuses writes.
    void SetUp() override {
        m_out.open(QIODevice::WriteOnly);
        m_err.open(QIODevice::WriteOnly);
    }
    // Returns everything written so far as UTF-8, since data() is the whole byte array whatever
    // the current write position.
    QString Out() const { return QString::fromUtf8(m_out.data()); }
    QString Err() const { return QString::fromUtf8(m_err.data()); }
    QBuffer m_out;
    QBuffer m_err;
};

TEST(BatchReporterText, TheProgressLineSaysWhereTheBatchIs) {
    BatchReporter::Progress progress;
    progress.percent = 50;
    progress.finished = 7;
    progress.total = 20;
    progress.failed = 1;
    progress.speed = 12.34;
    progress.secondsLeft = 125;
    // Worked example: 50% fills 12 of the 24 bar cells with '#', a speed of 12.34 prints with one
    // decimal as 12.3, and 125 seconds prints as 2:05.
    EXPECT_EQ(BatchReporter::ProgressText(progress),
              "[############------------]  50% 7/20 files, 1 failed, 12.3x real time, 2:05 left");
    // With secondsLeft at -1, speed at 0 and failed at 0, those three parts are left off the line
    // rather than printed as zeros.
    progress.secondsLeft = -1;
    progress.speed = 0;
    progress.failed = 0;
    EXPECT_EQ(BatchReporter::ProgressText(progress), "[############------------]  50% 7/20 files");
}

TEST(BatchReporterText, ANameWithANewlineStaysOneLine) {
    // Newline, carriage return and the escape byte each become '?'. The printable rest of the
    // escape sequence stays, so a name can neither break a line nor move the cursor.
    EXPECT_EQ(BatchReporter::Shown("a\nb\rc\x1b[2J.wav"), "a?b?c?[2J.wav");
}

TEST_F(Reporter, OnATerminalTheProgressLineIsClearedBeforeAResult) {
    BatchReporter reporter(m_out, m_err, BatchReporter::Mode::Text, false, true);
    // An empty Progress is enough here, because the test only needs some progress line to have
    // reached standard error before the results.
    reporter.ShowProgress({});
    reporter.Done("in.wav", "out.mp3", 1, 1);
    reporter.Failed("bad.wav", "bad.mp3", FailureReason::DiskFull, "no space left");
    EXPECT_EQ(Out(), "in.wav -> out.mp3\n");
    // Progress lines start with a carriage return. The failure line is preceded by "\r\033[K",
    // which returns to column 0 and erases the progress text before the message is printed.
    EXPECT_TRUE(Err().startsWith("\r[")) << Err().toStdString();
    EXPECT_TRUE(Err().endsWith("\r\033[Kkestrune-convert: failed bad.wav: no space left\n"))
        << Err().toStdString();
}

TEST_F(Reporter, ADoneLineSaysWhenTheCeilingKeptTheOutputBelowTheTarget) {
    BatchReporter text(m_out, m_err, BatchReporter::Mode::Text, false, false);
    // The optional fifth argument to Done is how far the output sits below the loudness target.
    // Text mode rounds 3.74 to 3.7, while JSON keeps the exact value.
    text.Done("in.wav", "out.flac", 1, 1, 3.74);
    text.Done("ok.wav", "ok.flac", 1, 1);
    EXPECT_EQ(Out(), "in.wav -> out.flac (3.7 LU below the loudness target: true-peak ceiling)\n"
                     "ok.wav -> ok.flac\n");
    // Clearing the byte array leaves the write position at its old end, so seek(0) is needed
    // before the JSON reporter writes.
    m_out.buffer().clear();
    m_out.seek(0);
    BatchReporter json(m_out, m_err, BatchReporter::Mode::Json, false, false);
    json.Done("in.wav", "out.flac", 1, 1, 3.74);
    json.Done("ok.wav", "ok.flac", 1, 1);
    const QStringList lines = Out().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << Out().toStdString();
    const QJsonObject limited = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_DOUBLE_EQ(limited["below_target_lu"].toDouble(), 3.74);
    // When Done gets no fifth argument, the key is absent from the JSON rather than set to zero.
    EXPECT_FALSE(QJsonDocument::fromJson(lines[1].toUtf8()).object().contains("below_target_lu"));
}

TEST_F(Reporter, QuietKeepsOnlyFailuresAndSkips) {
    BatchReporter reporter(m_out, m_err, BatchReporter::Mode::Text, true, true);
    reporter.ShowProgress({});
    reporter.Done("in.wav", "out.mp3", 1, 1);
    reporter.Skipped("x.txt", FailureReason::NotAudio, "no audio found");
    // In quiet mode the progress line, the done line and the summary are all dropped, and only the
    // skip reaches standard error.
    reporter.Finish({});
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "kestrune-convert: skipped x.txt: no audio found\n");
}

TEST_F(Reporter, JsonIsOneObjectALineOnStandardOutput) {
    BatchReporter reporter(m_out, m_err, BatchReporter::Mode::Json, false, true);
    reporter.Start(2, 30, 2, false);
    reporter.ShowProgress({});
    reporter.ShowProgress({}); // within a second of the last: left out
    reporter.Failed("a\nb.wav", "a.mp3", FailureReason::Other,
                    "the engine could not convert the file");
    reporter.Finish({1, 0, 1, false, 2.5});
    const QStringList lines = Out().split('\n', Qt::SkipEmptyParts);
    // Two progress calls produce only one progress line, so there are four lines in all: start,
    // progress, failed and summary.
    ASSERT_EQ(lines.size(), 4) << Out().toStdString();
    QStringList events;
    for (const QString& line : lines) {
        events << QJsonDocument::fromJson(line.toUtf8()).object()["event"].toString();
    }
    EXPECT_EQ(events, (QStringList{"start", "progress", "failed", "summary"}));
    // JSON escaping keeps the newline inside the name intact, unlike Shown, which replaces it in
    // text mode.
    EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()["input"].toString(), "a\nb.wav");
    // FailureReason::Other is written with the class name "other".
    EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()["class"].toString(), "other");
    EXPECT_EQ(Err(), "") << "nothing on standard error in JSON mode";
}

} // namespace

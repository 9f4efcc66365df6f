// The batch's time-left estimate on a real batch of mixed lengths:
//   estimate_bench ENGINE OUTPUT_FOLDER SOURCE...
// converts every source to MP3 through the task queue, as the window does (ten at a time),
// feeds the reports to the batch progress as the window does, and prints the estimate at 25,
// 50 and 75 % of the batch's audio beside the time the batch really took from there. The
// estimate is taken the moment the batch passes each mark: none there counts as a miss, as
// the window would show none. With ESTIMATE_BENCH_TRACE=FILE, every report and tick is
// written to FILE as "seconds audio-done estimate" (estimate -1 while there is none).
#include "profiles/ProfileStore.h"
#include "tasks/BatchProgress.h"
#include "tasks/EngineCommandLine.h"
#include "tasks/TaskQueue.h"
#include "tests/common/RecordingSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ENGINE OUTPUT_FOLDER SOURCE...\n", argv[0]);
        return 2;
    }
    const QString engine = QString::fromLocal8Bit(argv[1]);
    const QString output = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + "/";
    RecordingSink sink;
    TaskQueue queue;
    queue.SetStatusSink(&sink);
    queue.SetEnginePath(engine);
    queue.SetOutputFolder(output);
    queue.SetOverwriteExisting(true);
    ProfileStore profiles;
    profiles.LoadBuiltinProfiles();

    const auto origin = Clock::now();
    const auto now = [&] { return std::chrono::duration<double>(Clock::now() - origin).count(); };
    BatchProgress batch;
    double audio = 0;
    for (int i = 3; i < argc; ++i) {
        // The sources are named after their length in seconds: "<seconds>-<n>.wav".
        const QString path = QString::fromLocal8Bit(argv[i]);
        const int seconds = QFileInfo(path).baseName().section('-', 0, 0).toInt();
        ConversionOptions o;
        profiles.FillOptions(profiles.DefaultProfileName(), o);
        o.Name = QStringLiteral("out%1").arg(i);
        o.Duration = o.Length = seconds;
        const int row = queue.TaskCount();
        queue.AddTask(path, o);
        queue.Start(row);
        batch.Add(queue.TaskAt(row)->Id, RunLength(o), now());
        audio += seconds;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, &std::fclose);
    if (const char* tracePath = std::getenv("ESTIMATE_BENCH_TRACE")) {
        trace.reset(std::fopen(tracePath, "w"));
        if (!trace) {
            std::fprintf(stderr, "cannot write %s\n", tracePath);
            return 1;
        }
    }
    std::optional<double> estimate[3];
    double at[3] = {-1, -1, -1};
    double lastTick = 0;
    while (batch.Running()) {
        RecordingSink::Report report{};
        if (sink.Take(report, 200)) {
            queue.OnTaskStatus(report.id, report.packed, report.failure);
            batch.OnStatus(report.id, report.packed, now());
            if (StatusCode(report.packed) == TaskStatus::Failed) {
                std::fprintf(stderr, "a conversion failed: %s\n",
                             qUtf8Printable(report.failure.Detail));
            }
        }
        if (now() - lastTick >= 1.0) {
            lastTick = now();
            batch.Tick(lastTick);
        }
        const BatchProgress::Summary s = batch.Get();
        const double t = now();
        if (trace && s.running) {
            std::fprintf(trace.get(), "%.3f %.2f %.2f\n", t, s.fraction * audio,
                         s.secondsLeft.value_or(-1));
        }
        for (int q = 0; q < 3; ++q) {
            if (at[q] < 0 && s.fraction >= 0.25 * (q + 1)) {
                estimate[q] = s.secondsLeft;
                at[q] = t;
            }
        }
    }
    const double end = now();
    std::printf("batch of %d files, %.0f s of audio, converted in %.1f s\n", argc - 3, audio, end);
    for (int q = 0; q < 3; ++q) {
        if (!estimate[q]) {
            std::printf("at %d %% (%.1f s): no estimate, took %.1f s\n", 25 * (q + 1), at[q],
                        end - at[q]);
            continue;
        }
        const double truth = end - at[q];
        std::printf("at %d %% (%.1f s): estimated %.1f s left, took %.1f s, error %+.0f %%\n",
                    25 * (q + 1), at[q], *estimate[q], truth,
                    truth > 0 ? 100.0 * (*estimate[q] - truth) / truth : 0.0);
    }
    queue.Shutdown();
    return 0;
}

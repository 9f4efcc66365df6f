// Probes and queued conversions with the real engine:
//   queue_bench ENGINE PROBE_FOLDER CONVERT_FOLDER OUTPUT_FOLDER
// prints probe throughput one at a time and four at a time, and the wall time of a batch of
// conversions through the queue against the sum of the same conversions run one by one.
#include "profiles/ProfileStore.h"
#include "tasks/ConversionTask.h"
#include "tasks/ProbeMedia.h"
#include "tasks/TaskQueue.h"
#include "tests/common/RecordingSink.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

QStringList Files(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        files << dir.filePath(name);
    }
    return files;
}

// Threads share an atomic counter and each claims the next index with a post-increment, so every
// file is probed exactly once whatever the thread count. With 10 files, indices 0 to 9 are handed
// out and every thread then draws 10 or more and stops. Failures are counted and printed, not
// fatal. The returned wall time includes starting and joining the threads.
double ProbeAll(const QStringList& files, const QString& engine, int threads) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                QString text;
                if (!ProbeMedia(files[i], text, engine)) {
                    ++failed;
                }
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
    if (failed) {
        std::fprintf(stderr, "%d probes failed\n", failed.load());
    }
    return Seconds(Clock::now() - start);
}

// Starts from the default profile's options, then sets the name and sets Duration and Length to
// 60, matching the one-minute sources the printed line speaks of.
ConversionOptions Mp3Defaults(const ProfileStore& profiles, const QString& name) {
    ConversionOptions o;
    profiles.FillOptions(profiles.DefaultProfileName(), o);
    o.Name = name;
    o.Duration = 60;
    o.Length = 60;
    return o;
}

// Starts the given rows and hands reports to the queue until every one has ended.
double RunThroughQueue(TaskQueue& queue, RecordingSink& sink, const std::vector<int>& rows) {
    // Starts every row before waiting, so in the batch case the queue holds them all at once. The
    // function returns only after as many ending reports as rows have arrived.
    const auto start = Clock::now();
    for (int row : rows) {
        queue.Start(row);
    }
    size_t ended = 0;
    while (ended < rows.size()) {
        RecordingSink::Report report{};
        if (sink.Take(report, 1000)) {
            // Each report is passed on to the queue before it is counted.
            queue.OnTaskStatus(report.id, report.packed);
            // Any status other than Converting counts as an end, whether the task succeeded or
            // not. An end that is not Completed is also named on stderr.
            if (StatusCode(report.packed) != TaskStatus::Converting) {
                ++ended;
                if (StatusCode(report.packed) != TaskStatus::Completed) {
                    std::fprintf(stderr, "conversion of task %d failed\n", report.id);
                }
            }
        }
    }
    return Seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ENGINE PROBE_FOLDER CONVERT_FOLDER OUTPUT_FOLDER\n",
                     argv[0]);
        return 2;
    }
    const QString engine = QString::fromLocal8Bit(argv[1]);
    const QStringList probes = Files(QString::fromLocal8Bit(argv[2]));
    const QStringList sources = Files(QString::fromLocal8Bit(argv[3]));
    // Made absolute and given a trailing slash before being handed to the queue.
    const QString output = QDir(QString::fromLocal8Bit(argv[4])).absolutePath() + "/";

    const double one = ProbeAll(probes, engine, 1);
    // The speed-up is the ratio of the two times: 8 s one at a time and 2.5 s four at a time gives
    // 3.20.
    const double four = ProbeAll(probes, engine, 4);
    std::printf("probe %lld files: one at a time %.1f files/s, four at a time %.1f files/s "
                "(speed-up %.2f)\n",
                static_cast<long long>(probes.size()), probes.size() / one, probes.size() / four,
                one / four);

    RecordingSink sink;
    TaskQueue queue;
    queue.SetStatusSink(&sink);
    queue.SetEnginePath(engine);
    queue.SetOutputFolder(output);
    queue.SetOverwriteExisting(true);
    ProfileStore profiles;
    profiles.LoadBuiltinProfiles();
    std::vector<int> rows;
    for (int i = 0; i < sources.size(); ++i) {
        // Row numbers are taken as the order of AddTask on this fresh queue, so source i is row i.
        queue.AddTask(sources[i], Mp3Defaults(profiles, QStringLiteral("out%1").arg(i)));
        rows.push_back(i);
    }
    double singles = 0;
    // Each task runs alone and its time is added to the sum that the batch is compared with.
    for (int row : rows) {
        singles += RunThroughQueue(queue, sink, {row});
    }
    // The same rows run again together. The overwrite setting above lets them replace the outputs
    // of the single runs.
    const double batch = RunThroughQueue(queue, sink, rows);
    std::printf("convert %lld one-minute files to MP3: one by one %.2f s in all, as one batch "
                "%.2f s (batch/sum %.2f, goal <= 0.55 on two cores)\n",
                static_cast<long long>(sources.size()), singles, batch, batch / singles);
    queue.Shutdown();
    return 0;
}

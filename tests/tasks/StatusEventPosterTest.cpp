/*
 * Checks that StatusEventPoster turns a task status report into a TaskStatusEvent posted to its
 * receiver. Receiver records the id and packed status of each such event. One test posts from a
 * std::thread and delivers with sendPostedEvents; the other captures Qt warnings to show that a
 * poster without a receiver posts nothing.
 */
#include "tasks/StatusEventPoster.h"
#include "tasks/TaskStatus.h"
#include "tasks/TaskStatusEvent.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class Receiver : public QObject {
public:
    std::vector<std::pair<qint32, quint32>> received;

protected:
    bool event(QEvent* e) override {
        // Events of other types go to QObject::event unchanged.
        if (e->type() == TaskStatusEvent::kType) {
            auto* status = static_cast<TaskStatusEvent*>(e);
            received.emplace_back(status->Id(), status->Packed());
            return true;
        }
        return QObject::event(e);
    }
};

TEST(StatusEventPoster, PostsReportsFromAWorkerThreadToTheReceiver) {
    Receiver receiver;
    StatusEventPoster poster(&receiver);
    std::thread worker([&] {
        poster.PostTaskStatus(7, PackStatus(TaskStatus::Converting, 45), {});
        poster.PostTaskStatus(7, PackStatus(TaskStatus::Completed), {});
    });
    worker.join();
    // Posting only queues the events; they are handled when sendPostedEvents runs on this thread.
    EXPECT_TRUE(receiver.received.empty()) << "posted, not sent";
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(static_cast<int>(TaskStatusEvent::kType), 0x83ED);
    EXPECT_EQ(receiver.received[0], std::make_pair(qint32(7), quint32(0x002D0002)));
    EXPECT_EQ(receiver.received[1], std::make_pair(qint32(7), quint32(6)));
}

// Qt drops an event posted to no receiver with a warning; the poster must not get that far.
TEST(StatusEventPoster, WithoutAReceiverNothingIsPosted) {
    // Static because a QtMessageHandler is a plain function pointer, so the lambda cannot capture
    // a local.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    StatusEventPoster poster(nullptr);
    poster.PostTaskStatus(1, PackStatus(TaskStatus::Failed), {});
    // Restored before the check, so a failure is reported through the usual handler.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace

/*
 * Tests FrameQueue across two threads. Batches come out in the order they were pushed, an empty
 * batch follows Close, and Abort makes a waiting Push return false. Each one-frame batch carries
 * its number as its sample count, so the order can be read back.
 */
#include "converter/encode/FrameQueue.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

FrameBatch BatchOf(int samples) {
    FrameBatch batch;
    batch.push_back(MakeFrame());
    batch.back()->nb_samples = samples;
    return batch;
}

TEST(FrameQueueTest, GivesBatchesInOrderThenEmptyAfterClose) {
    FrameQueue queue(2);
    std::thread producer([&] {
        for (int i = 1; i <= 5; ++i) {
            ASSERT_TRUE(queue.Push(BatchOf(i)));
        }
        queue.Close();
    });
    for (int i = 1; i <= 5; ++i) {
        const FrameBatch batch = queue.Pop();
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch[0]->nb_samples, i);
    }
    // Once the producer has closed the queue and all five batches are taken, Pop returns an empty
    // batch instead of waiting.
    EXPECT_TRUE(queue.Pop().empty());
    producer.join();
}

TEST(FrameQueueTest, AbortReleasesAProducerWaitingForRoom) {
    FrameQueue queue(1);
    ASSERT_TRUE(queue.Push(BatchOf(1)));
    bool pushed = true;
    // The queue built with 1 already holds a batch, so this push waits until Abort. If Abort comes
    // first, the push must still return false.
    std::thread producer([&] { pushed = queue.Push(BatchOf(2)); });
    queue.Abort();
    producer.join();
    EXPECT_FALSE(pushed) << "a push after the consumer gave up must fail";
    EXPECT_TRUE(queue.Pop().empty()) << "an aborted queue gives nothing more";
}

} // namespace

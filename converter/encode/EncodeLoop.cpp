/*
 * Runs the producer on a thread of its own while the calling thread pulls batches from the queue,
 * pushes each chunk into the assembler and encodes every frame the assembler yields. An empty
 * batch from Pop ends the loop. An encoding failure, or afterBatch returning false, aborts the
 * queue so the producer stops. The thread is joined before any of the producer's results are read.
 * Only a loop that ends with the queue emptied checks the producer's error and encodes the
 * assembler's final frame.
 */
#include "converter/encode/EncodeLoop.h"

#include "converter/encode/AudioEncoder.h"
#include "converter/encode/AudioProducer.h"
#include "converter/encode/FrameQueue.h"
#include "converter/encode/SampleAssembler.h"
#include "converter/encode/TerminationCleanup.h"

#include <pthread.h>

std::jthread StartWithoutStopSignals(std::function<void(std::stop_token)> body, const char* name) {
    const sigset_t signals = TerminationCleanup::Signals();
    sigset_t saved;
    // The new thread inherits the calling thread's signal mask at creation, so the signals are
    // blocked just for that moment.
    pthread_sigmask(SIG_BLOCK, &signals, &saved);
    std::jthread thread([body = std::move(body), name](std::stop_token stop) {
        // Named so that profilers and ps tell the engine's threads apart.
        pthread_setname_np(pthread_self(), name);
        body(std::move(stop));
    });
    // The caller's own mask is restored; the new thread keeps the signals blocked.
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return thread;
}

bool EncodeProduced(AudioProducer& producer, FrameQueue& queue, SampleAssembler& assembler,
                    AudioEncoder& encoder, const std::function<bool()>& afterBatch,
                    std::string& error) {
    std::jthread thread = StartWithoutStopSignals(
        [&producer](const std::stop_token&) { producer.Run(); }, "Converter-dec");
    bool ok = true;
    bool stopped = false;
    for (FrameBatch batch = queue.Pop(); ok && !batch.empty(); batch = queue.Pop()) {
        for (const FramePtr& chunk : batch) {
            // The short-circuit skips the remaining chunks after the first failure, so the first
            // error is kept.
            ok = ok && assembler.Push(*chunk, error);
        }
        while (ok) {
            AVFrame* frame = assembler.Pop(false, error);
            if (!frame) {
                // Null with an empty error only means no whole frame is ready yet; with an error
                // set, it is a failure.
                ok = error.empty();
                break;
            }
            ok = encoder.Encode(*frame, error);
        }
        if (!ok) {
            // Aborting tells the producer the consumer has gone, so the join below need not wait
            // for the rest of the input.
            queue.Abort();
            break;
        }
        if (!afterBatch()) {
            stopped = true;
            queue.Abort();
            break;
        }
    }
    // Failed and Error are written by the producer's thread, so they are read only after this
    // join.
    thread.join();
    if (!ok) {
        return false;
    }
    if (stopped) {
        // Stopped early on purpose: the producer's state is not consulted and the final partial
        // frame is not encoded.
        return true;
    }
    if (producer.Failed()) {
        error = producer.Error();
        return false;
    }
    // Pop(true) yields whatever remains, the final short frame included; null with an empty error
    // means nothing was left.
    if (AVFrame* last = assembler.Pop(true, error)) {
        return encoder.Encode(*last, error);
    }
    return error.empty();
}

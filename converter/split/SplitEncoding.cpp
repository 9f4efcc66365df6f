#include "converter/split/SplitEncoding.h"

#include "converter/ConverterOptions.h"
#include "converter/encode/EncodeLoop.h"
#include "converter/encode/OutputMuxer.h"
#include "converter/encode/ProgressReporter.h"
#include "converter/encode/TempOutputFile.h"
#include "converter/split/JoinRule.h"
#include "converter/split/JoinSearch.h"
#include "converter/split/KeptPackets.h"
#include "converter/split/SegmentEncoder.h"
#include "converter/verify/PacketVerifier.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

bool SameExtradata(const AVCodecContext& a, const AVCodecContext& b) {
    return a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 ||
            std::memcmp(a.extradata, b.extradata, size_t(a.extradata_size)) == 0);
}

// What the second part's thread tells the first's, all under one lock: its kept packets
// once they are all there, handed over as a value that neither thread changes; how it
// ended; and each batch it finished, so that the progress can follow it.
class SecondPartNews {
public:
    struct State {
        std::shared_ptr<const KeptPackets> Kept;
        bool Ended = false;
        bool Succeeded = false;
    };

    // From the second part's thread, after each of its batches; kept is set once.
    void AfterBatch(std::shared_ptr<const KeptPackets> kept) {
        {
            const std::lock_guard lock(m_mutex);
            if (kept) {
                m_state.Kept = std::move(kept);
            }
            ++m_batches;
        }
        m_changed.notify_all();
    }
    // From the second part's thread, last; kept is set unless AfterBatch has given it.
    void End(bool succeeded, std::string error, std::shared_ptr<const KeptPackets> kept) {
        {
            const std::lock_guard lock(m_mutex);
            if (kept) {
                m_state.Kept = std::move(kept);
            }
            m_state.Ended = true;
            m_state.Succeeded = succeeded;
            m_error = std::move(error);
        }
        m_changed.notify_all();
    }

    State Now() const {
        const std::lock_guard lock(m_mutex);
        return m_state;
    }
    std::string Error() const {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }
    // Calls report each time the second part has got on, until it has ended.
    void WaitForEnd(const std::function<void()>& report) {
        std::unique_lock lock(m_mutex);
        while (!m_state.Ended) {
            const uint64_t seen = m_batches;
            m_changed.wait(lock, [&] { return m_state.Ended || m_batches != seen; });
            lock.unlock();
            report();
            lock.lock();
        }
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state;
    std::string m_error;
    uint64_t m_batches = 0;
};

} // namespace

std::unique_ptr<SplitEncoding>
SplitEncoding::Open(const SplitPlan& plan, const ConverterOptions& options,
                    const OutputContainer& container, const EncoderSettings& settings,
                    const AVCodecContext& reference, std::optional<double> level) {
    const std::string folder = TempOutputFile::FolderOf(options.OutputPath);
    const int64_t shift = plan.SecondStart;
    const int64_t keepFrom = plan.Middle - plan.KeepBefore;
    const int64_t keepTo = plan.Middle + plan.Span;
    std::unique_ptr<SplitEncoding> split(new SplitEncoding());
    split->m_plan = plan;
    std::string ignored;
    split->m_first = SegmentEncoder::Open({options.InputPath, folder, &container, settings,
                                           plan.First, keepFrom, keepTo, level, true},
                                          ignored);
    split->m_second = SegmentEncoder::Open({options.InputPath, folder, &container, settings,
                                            plan.Second, keepFrom - shift, keepTo - shift, level},
                                           ignored);
    // The output's header comes from the reference encoder: the parts' packets must be made
    // with the very same headers.
    if (!split->m_first || !split->m_second ||
        !SameExtradata(*split->m_first->Codec(), reference) ||
        !SameExtradata(*split->m_second->Codec(), reference)) {
        return nullptr;
    }
    split->m_rule = JoinRule::For(plan.Codec, reference);
    if (!split->m_rule) {
        return nullptr;
    }
    return split;
}

SplitEncoding::~SplitEncoding() = default;

SplitEncoding::Result SplitEncoding::Run(OutputMuxer& output, PacketVerifier* verifier,
                                         ProgressReporter& progress, int64_t& samples,
                                         std::string& error) {
    const int64_t shift = m_plan.SecondStart;
    // The second part's packets reach the output only once both parts are made: they are
    // checked as they are made, on whatever a core has spare, rather than all at the end.
    if (verifier) {
        m_second->WatchPackets(
            [verifier](const AVPacket& packet) { return verifier->AddApart(packet); });
    }
    SecondPartNews news;
    std::jthread secondThread = StartWithoutStopSignals(
        [this, &news](const std::stop_token& stop) {
            // The first part asks the second to stop once it is of no more use.
            const std::stop_callback abortOnStop(stop, [this] { m_second->Abort(); });
            bool handedOver = false;
            std::string secondError;
            const bool done = m_second->Run(
                [this, &news, &handedOver] {
                    std::shared_ptr<const KeptPackets> kept;
                    if (!handedOver && m_second->KeptAll()) {
                        handedOver = true;
                        kept = m_second->TakeKept();
                    }
                    news.AfterBatch(std::move(kept));
                    return true;
                },
                secondError);
            news.End(done, std::move(secondError), handedOver ? nullptr : m_second->TakeKept());
        },
        "Converter-enc2");

    // On the first part's thread, after each of its batches: the first packet of the second
    // part to keep is one that both parts stamped alike, at or after the middle, and that
    // can follow the first part's packet before it (see JoinRule).
    std::shared_ptr<const KeptPackets> secondKept;
    std::optional<JoinPoint> join;
    bool alone = false;
    int64_t nextCandidate = 0;
    const auto lookForJoin = [&] {
        if (alone) {
            return;
        }
        const SecondPartNews::State second = news.Now();
        if (second.Ended && !second.Succeeded) {
            alone = true;
            return;
        }
        if (!second.Kept) {
            return;
        }
        if (!secondKept) {
            secondKept = second.Kept;
            if (!m_rule->MayJoin(*secondKept, m_plan.Middle - shift)) {
                alone = true;
                return;
            }
        }
        const auto [found, next] =
            FindJoin(m_first->Kept(), *secondKept, *m_rule, m_plan.Middle, shift, nextCandidate);
        nextCandidate = next;
        if (found) {
            join = *found;
            return;
        }
        // Every packet to look at has been: the first part goes on alone, and the core
        // the second one had is freed.
        alone = m_first->KeptAll();
    };
    const int64_t preroll = m_plan.Middle - m_plan.SecondStart;
    // The parts overlap around the middle; each counts up to its side of it.
    const auto reportBoth = [&] {
        progress.Update(std::min(m_first->SamplesEncoded(), m_plan.Middle) +
                            std::max<int64_t>(m_second->SamplesEncoded() - preroll, 0),
                        m_first->BytesEncoded() + m_second->BytesEncoded());
    };
    const auto write = [&output](AVPacket& packet, std::string& writeError) {
        return output.WritePacket(packet, writeError);
    };
    // The first part's packets before any join are the output's first: written as they are
    // made, they are checked while the parts are still encoding, on whatever a core has spare.
    m_first->SendEarly(write);
    // Once the first part goes on alone, its packets go straight to the output.
    bool sentOn = false;
    std::string sendError;
    const bool firstDone = m_first->Run(
        [&] {
            lookForJoin();
            if (alone) {
                secondThread.request_stop();
                if (!sentOn) {
                    sentOn = true;
                    if (!m_first->SendTo(write, sendError)) {
                        return false;
                    }
                }
                progress.Update(m_first->SamplesEncoded(), m_first->BytesEncoded());
                return true;
            }
            reportBoth();
            return !join;
        },
        error);
    if (firstDone && join) {
        // The second part may still have a stretch to go, and the progress must not stand
        // still meanwhile.
        news.WaitForEnd(reportBoth);
    } else {
        secondThread.request_stop();
    }
    secondThread.join();
    if (!firstDone || !sendError.empty()) {
        error = sendError.empty() ? error : sendError;
        return Result::Failed;
    }
    if (!join) {
        if (verifier) {
            verifier->DropApart();
        }
        if (!sentOn && !m_first->Write(0, INT64_MAX, 0, write, error)) {
            return Result::Failed;
        }
        samples = m_first->SamplesEncoded();
        return Result::Whole;
    }
    if (!news.Now().Succeeded) {
        error = news.Error();
        return Result::Failed;
    }
    if (verifier) {
        if (m_second->PacketsMade() - join->second >= PacketVerifier::kLeadIn) {
            verifier->JoinApart(join->first, join->second);
        } else {
            verifier->DropApart();
        }
    }
    if (!m_first->Write(0, join->first, 0, write, error) ||
        !m_second->Write(join->second, INT64_MAX, shift, write, error)) {
        return Result::Failed;
    }
    samples = shift + m_second->SamplesEncoded();
    return Result::Joined;
}

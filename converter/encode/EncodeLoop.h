#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

class AudioProducer;
class FrameQueue;
class AudioEncoder;
class SampleAssembler;

// Starts a thread with the stop signals blocked, so that they always reach the main thread,
// whose handler removes the unfinished output. Should the handle go before the thread is
// joined (an early return), it asks body's stop token to stop and waits for the thread.
std::jthread StartWithoutStopSignals(std::function<void(std::stop_token)> body, const char* name);

// Runs the producer on its own thread and encodes everything it delivers, the last short
// frame included, calling afterBatch after each batch handed over; the loop shared by a
// whole conversion and by each part of a split one. When afterBatch returns false the
// encoding ends there, successfully, with what has been encoded so far.
bool EncodeProduced(AudioProducer& producer, FrameQueue& queue, SampleAssembler& assembler,
                    AudioEncoder& encoder, const std::function<bool()>& afterBatch,
                    std::string& error);

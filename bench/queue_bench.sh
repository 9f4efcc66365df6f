#!/usr/bin/env bash
# Probe throughput (200 small files, one at a time vs four at a time) and a batch of 20
# one-minute conversions through the task queue vs the sum of single runs, with the real
# engine. Media is made with the ffmpeg tool, which only generates it here.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/probe" "$work/convert" "$work/out"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -ar 44100 "$work/p.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=60" -ac 2 -ar 44100 "$work/c.wav"
for i in $(seq -w 1 200); do cp "$work/p.wav" "$work/probe/p$i.wav"; done
for i in $(seq -w 1 20); do cp "$work/c.wav" "$work/convert/c$i.wav"; done

# What the queue gains by running conversions side by side, with each conversion on one
# thread: the engine also splits a long MP3 or AAC output across two threads when a core is
# free, which would make the single runs faster and hide the queue's own share.
KESTRUNE_ENGINE_SPLIT=0 build/bench/queue_bench "$PWD/build/bin/data/Converter" \
    "$work/probe" "$work/convert" "$work/out"
echo "The same as the program runs them (the engine splits a conversion when a core is free):"
build/bench/queue_bench "$PWD/build/bin/data/Converter" "$work/probe" "$work/convert" "$work/out" |
    grep convert

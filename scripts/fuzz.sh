#!/usr/bin/env bash
# Builds the engine's probe fuzzer with clang in its own build folder and runs it for a
# short while on seeds made with the ffmpeg tool. Usage: scripts/fuzz.sh [seconds]
# (default 25). A crash stops the run and leaves the input as build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target converter_probe_fuzzer

seeds=$dir/seeds
corpus=$dir/corpus
mkdir -p "$seeds" "$corpus"
if [[ ! -f $seeds/a.wav ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=duration=0.2" -ac 2 "$seeds/a.wav"
    for type in mp3 ogg flac m4a ac3 aac wma; do
        ffmpeg -nostdin -v error -y -i "$seeds/a.wav" "$seeds/a.$type"
    done
fi
echo "== fuzzing the probe for ${seconds}s"
cd "$dir"
status=0
ASAN_OPTIONS=detect_leaks=1 ./fuzz/converter_probe_fuzzer -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 corpus seeds >fuzz.log 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
    tail -n 60 fuzz.log
    echo "The probe fuzzer found a fault (exit $status); see $dir/fuzz.log and $dir/crash-*" >&2
    exit 1
fi
grep -E '^Done' fuzz.log

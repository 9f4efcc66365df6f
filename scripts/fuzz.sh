#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in one build folder, build-fuzz (the engine's probe
# and the INI reader), and runs both at once for a short while, one core each: the probe on
# seeds made with the ffmpeg tool, the INI reader on the shipped language files.
# Usage: scripts/fuzz.sh [probe-seconds] [ini-seconds] (default 25 and 20). A crash stops the
# run and leaves the input as build-fuzz/crash-* (probe) or build-fuzz/ini-crash-* (INI).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
ini_seconds=${2:-20}
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target converter_probe_fuzzer ini_fuzzer

seeds=$dir/seeds
corpus=$dir/corpus
ini_corpus=$dir/ini-corpus
mkdir -p "$seeds" "$corpus" "$ini_corpus"
if [[ ! -f $seeds/a.wav ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=duration=0.2" -ac 2 "$seeds/a.wav"
    for type in mp3 ogg flac m4a ac3 aac wma; do
        ffmpeg -nostdin -v error -y -i "$seeds/a.wav" "$seeds/a.$type"
    done
fi

echo "== fuzzing the INI reader for ${ini_seconds}s and the probe for ${seconds}s"
"$dir/fuzz/ini_fuzzer" -max_total_time="$ini_seconds" -max_len=4096 \
    -artifact_prefix="$dir/ini-" "$ini_corpus" res/Language >"$dir/ini-fuzz.log" 2>&1 &
ini_pid=$!
status=0
(cd "$dir" && ASAN_OPTIONS=detect_leaks=1 ./fuzz/converter_probe_fuzzer \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 corpus seeds \
    >fuzz.log 2>&1) || status=$?
ini_status=0
wait "$ini_pid" || ini_status=$?
if [[ $ini_status -ne 0 ]]; then
    tail -n 40 "$dir/ini-fuzz.log"
    echo "The INI reader fuzzer failed (exit $ini_status); the input is in $dir/ini-crash-*." >&2
fi
if [[ $status -ne 0 ]]; then
    tail -n 60 "$dir/fuzz.log"
    echo "The probe fuzzer found a fault (exit $status); see $dir/fuzz.log and $dir/crash-*" >&2
fi
if [[ $status -ne 0 || $ini_status -ne 0 ]]; then
    exit 1
fi
tail -n 1 "$dir/ini-fuzz.log"
grep -E '^Done' "$dir/fuzz.log"

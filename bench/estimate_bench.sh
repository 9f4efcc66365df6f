#!/usr/bin/env bash
# The batch's time-left estimate on a real batch of 20 files of mixed lengths (15 s to
# 8 min), converted to MP3 through the task queue ten at a time: the estimate at 25, 50 and
# 75 % of the batch's audio against the time the rest really took. Media is made with the
# ffmpeg tool, which only generates it here. ESTIMATE_BENCH_TRACE=FILE keeps the batch's
# progress and estimate over time in FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
bench_build kestrune_converter_program estimate_bench
bench_work estimate-bench
mkdir -p "$work/in" "$work/out"
n=0
for seconds in 15 480 30 45 240 60 20 90 360 25 120 35 300 40 180 50 150 70 200 100; do
    n=$((n + 1))
    ff -f lavfi -i "sine=frequency=$((200 + n * 20)):duration=$seconds" \
        -ac 2 -ar 44100 "$work/in/$seconds-$n.wav"
done
# shellcheck disable=SC2046
build/bench/estimate_bench "$PWD/build/bin/data/Converter" "$work/out" $(ls -1 "$work"/in/*.wav)

#!/usr/bin/env bash
# Runs the engine built with ThreadSanitizer (in build-tsan) on a long input with its
# two-part encoding forced, for every format that splits, and fails on any report: the two
# encoding threads hand kept packets to each other while both run. Then the new formats in
# one piece, whose packets go to the output's checking thread as they are written.
set -euo pipefail
cd "$(dirname "$0")/.."
engine=build-tsan/bin/data/Converter
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-tsan-split-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A tone with a burst every 0.37 s: the bursts are what lets two Vorbis encodings join.
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "aevalsrc='0.3*sin(2*PI*440*t)+0.4*exp(-60*mod(t,0.37))*sin(2*PI*5000*t)':s=44100:d=40" \
    -ac 2 -c:a pcm_s16le "$work/in.wav"
for extension in mp3 aac wma ogg; do
    if ! KESTRUNE_ENGINE_SPLIT=1 TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
        "$engine" -i "$work/in.wav" -vn -ac 2 -y "$work/out.$extension" 2>"$work/log"; then
        cat "$work/log"
        echo "The engine failed under ThreadSanitizer for .$extension." >&2
        exit 1
    fi
    if ! grep -q "split: two parts joined" "$work/log"; then
        cat "$work/log"
        echo "The .$extension output was not encoded in two parts." >&2
        exit 1
    fi
done
echo "Two-part encoding under ThreadSanitizer: mp3, aac, wma and ogg clean."
# The formats checked while they are written decode their packets on a thread of their own.
for extension in flac opus m4a; do
    if ! TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
        "$engine" -i "$work/in.wav" -vn -ac 2 -y "$work/out.$extension" 2>"$work/log"; then
        cat "$work/log"
        echo "The engine failed under ThreadSanitizer for .$extension." >&2
        exit 1
    fi
done
echo "Checking while writing under ThreadSanitizer: flac, opus and m4a clean."

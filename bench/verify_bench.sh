#!/usr/bin/env bash
# What the engine's check of its finished output costs: each output format converted from a
# 10-minute 44.1 kHz stereo WAV with the check (the default) and without it
# (KESTRUNE_ENGINE_VERIFY=0), runs interleaved so that machine load hits both alike; prints
# the median wall and CPU times and their ratios (with / without; the goal is at most 1.10).
# The formats are the ones the engine's usage line names, so new ones are measured too.
# Where a core is free the engine encodes long MP3, AAC, WMA and OGG outputs in two parts on
# two threads, decided by the load average, so that runs under a benchmark's own load may
# differ in that; KESTRUNE_ENGINE_SPLIT=0 (one piece) or =1 (two parts) in the environment
# fixes it for every run.
# Usage: bench/verify_bench.sh [repetitions (default 5)]
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-5}

. bench/lib.sh
bench_build kestrune_converter_program
engine=$PWD/build/bin/data/Converter
bench_work verify-bench

echo "Making the 10-minute input..."
make_music_wav "$work/in10m.wav" 600

# The built-in profiles' defaults where there is one (profile_options); any other format at
# the engine's own. Without arguments the engine prints its usage and exits with 2; the list
# of extensions may be wrapped over lines. Apple Lossless is M4A with its own encoder.
usage=$("$engine" 2>&1 || true)
formats=$(tr -d ' \n' <<<"$usage" | grep -o '{[^}]*}' | head -n 1 | tr -d '{}' | tr ',' ' ')
if [ -z "$formats" ]; then
    echo "The engine's usage names no output formats." >&2
    exit 1
fi
declare -A extension_of=([alac]=m4a)
profile_options[alac]="-acodec alac"

echo
echo "10 min of 44.1 kHz stereo WAV, median of $reps runs; ratio = with check / without"
printf "%-5s %9s %9s %7s %9s %9s %7s\n" type "off s" "on s" wall "off cpu" "on cpu" cpu
for type in $formats alac; do
    out="$work/o.${extension_of[$type]:-$type}"
    rm -f "$work/off.txt" "$work/on.txt"
    for ((i = 0; i < reps; i++)); do
        # shellcheck disable=SC2086
        measure "$work/off.txt" env KESTRUNE_ENGINE_VERIFY=0 "$engine" -i "$work/in10m.wav" ${profile_options[$type]:-} -y "$out"
        # shellcheck disable=SC2086
        measure "$work/on.txt" env KESTRUNE_ENGINE_VERIFY=1 "$engine" -i "$work/in10m.wav" ${profile_options[$type]:-} -y "$out"
    done
    offw=$(column_median "$work/off.txt" 1)
    onw=$(column_median "$work/on.txt" 1)
    offc=$(column_median "$work/off.txt" 2)
    onc=$(column_median "$work/on.txt" 2)
    printf "%-5s %9s %9s %7s %9s %9s %7s\n" "$type" "$offw" "$onw" "$(ratio "$onw" "$offw" 3)" \
        "$offc" "$onc" "$(ratio "$onc" "$offc" 3)"
done

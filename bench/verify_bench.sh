#!/usr/bin/env bash
# What the engine's check of its finished output costs: each output format converted from a
# 10-minute 44.1 kHz stereo WAV with the check (the default) and without it
# (KESTRUNE_ENGINE_VERIFY=0), runs interleaved so that machine load hits both alike; prints
# the median wall and CPU times and their ratios (with / without; the goal is at most 1.10).
# The formats are the ones the engine's usage line names, so new ones are measured too.
# Usage: bench/verify_bench.sh [repetitions (default 5)]
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-5}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kestrune_converter_program >/dev/null
engine=$PWD/build/bin/data/Converter

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-verify-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

source_expr="0.3*sin(2*PI*440*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5)"
echo "Making the 10-minute input..."
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "aevalsrc=$source_expr:s=44100:d=600" \
    -c:a pcm_s16le "$work/in10m.wav"

# The built-in profiles' defaults where there is one; any other format at the engine's own.
declare -A options=(
    [mp3]="-vn -ar 48000 -ab 128k -ac 2"
    [wma]="-vn -acodec wmav1 -ar 48000 -ab 128k -ac 2"
    [ogg]="-vn -ar 48000 -ab 160k -ac 2"
    [wav]="-vn -ar 44100 -ac 2"
    [ac3]="-vn -ar 48000 -ab 192k -ac 2"
    [aac]="-vn -ar 44100 -ab 128k -ac 2"
)
# Without arguments the engine prints its usage and exits with 2.
usage=$("$engine" 2>&1 || true)
formats=$(grep -o '{[^}]*}' <<<"$usage" | head -n 1 | tr -d '{}' | tr ',' ' ')

measure() {
    local out=$1 switch=$2
    shift 2
    KESTRUNE_ENGINE_VERIFY=$switch /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" \
        >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt" >>"$out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

echo
echo "10 min of 44.1 kHz stereo WAV, median of $reps runs; ratio = with check / without"
printf "%-5s %9s %9s %7s %9s %9s %7s\n" type "off s" "on s" wall "off cpu" "on cpu" cpu
for type in $formats; do
    rm -f "$work/off.txt" "$work/on.txt"
    for ((i = 0; i < reps; i++)); do
        # shellcheck disable=SC2086
        measure "$work/off.txt" 0 "$engine" -i "$work/in10m.wav" ${options[$type]:-} -y "$work/o.$type"
        # shellcheck disable=SC2086
        measure "$work/on.txt" 1 "$engine" -i "$work/in10m.wav" ${options[$type]:-} -y "$work/o.$type"
    done
    offw=$(column_median "$work/off.txt" 1)
    onw=$(column_median "$work/on.txt" 1)
    offc=$(column_median "$work/off.txt" 2)
    onc=$(column_median "$work/on.txt" 2)
    printf "%-5s %9s %9s %7s %9s %9s %7s\n" "$type" "$offw" "$onw" "$(ratio "$onw" "$offw")" \
        "$offc" "$onc" "$(ratio "$onc" "$offc")"
done

#!/usr/bin/env bash
# Runs the engine and the ffmpeg tool side by side on the same machine in one run and
# prints their ratios (engine / ffmpeg; below 1 means the engine is faster or smaller):
#   - each of the six formats at the built-in profiles' defaults on a 10-minute 44.1 kHz
#     stereo WAV: wall time and CPU time (user + system), median of the repetitions,
#     engine and ffmpeg runs interleaved so that machine load hits both alike;
#   - WAV to MP3 against the MP3 encoder alone on the same PCM already in memory;
#   - the probe (-i FILE) against "ffmpeg -i FILE", averaged over many runs;
#   - the engine's peak memory for a 3-minute and a 3-hour input.
# Usage: bench/run.sh [repetitions (default 3)] [--no-long]
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-3}
long=1
[[ ${2:-} == --no-long ]] && long=0

. bench/lib.sh
bench_build kestrune_converter_program bench_encoder_only
engine=$PWD/build/bin/data/Converter
encoder_only=$PWD/build/bench/bench_encoder_only
bench_work bench

# For the memory runs only the length matters, and a plain tone is much faster to make.
make_long_wav() { ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" -ac 2 -c:a pcm_s16le "$1"; }
echo "Making the 10-minute input..."
make_music_wav "$work/in10m.wav" 600

# compare INPUT TYPE: the engine and ffmpeg converting INPUT to TYPE at the profile's
# defaults, interleaved, and one row of medians and ratios.
compare() {
    local input=$1 type=$2 ew fw ec fc
    rm -f "$work/engine.txt" "$work/ffmpeg.txt"
    for ((i = 0; i < reps; i++)); do
        # shellcheck disable=SC2086
        measure "$work/engine.txt" "$engine" -i "$input" ${profile_options[$type]} -y "$work/e.$type"
        # shellcheck disable=SC2086
        measure "$work/ffmpeg.txt" ffmpeg -nostdin -hide_banner -i "$input" ${profile_options[$type]} -y "$work/f.$type"
    done
    ew=$(column_median "$work/engine.txt" 1)
    fw=$(column_median "$work/ffmpeg.txt" 1)
    ec=$(column_median "$work/engine.txt" 2)
    fc=$(column_median "$work/ffmpeg.txt" 2)
    printf "%-5s %10s %10s %6s %10s %10s %6s\n" "$type" "$ew" "$fw" "$(ratio "$ew" "$fw")" \
        "$ec" "$fc" "$(ratio "$ec" "$fc")"
}
header() { printf "%-5s %10s %10s %6s %10s %10s %6s\n" type "engine s" "ffmpeg s" wall "engine cpu" "ffmpeg cpu" cpu; }

echo
echo "Conversion of 10 min of 44.1 kHz stereo WAV, profile defaults, median of $reps runs"
header
for type in mp3 wma ogg wav ac3 aac; do
    compare "$work/in10m.wav" "$type"
done

# A Vorbis encoding is split in two only where the audio has a transient near the middle
# (see converter/VorbisJoin.h); the steady input above has none there, so OGG is also
# measured on the same tones with a short burst every 0.37 s, as a beat would give.
echo
echo "OGG on the same input with a beat, median of $reps runs"
burst="0.4*exp(-60*mod(t,0.37))*sin(2*PI*5000*t)"
ff -f lavfi -i "aevalsrc='${source_expr//|/+$burst|}+$burst':s=44100:d=600" -c:a pcm_s16le "$work/beat10m.wav"
header
compare "$work/beat10m.wav" ogg

echo
echo "WAV to MP3 against the encoder alone on the same PCM (48 kHz, 128k), median of $reps runs"
ff -i "$work/in10m.wav" -ar 48000 -f s16le "$work/in48k.raw"
rm -f "$work/enc.txt" "$work/engine.txt"
for ((i = 0; i < reps; i++)); do
    "$encoder_only" "$work/in48k.raw" 48000 128000 2>/dev/null >>"$work/enc.txt"
    measure "$work/engine.txt" "$engine" -i "$work/in10m.wav" ${profile_options[mp3]} -y "$work/e.mp3"
done
enc=$(median <"$work/enc.txt")
ew=$(column_median "$work/engine.txt" 1)
echo "engine ${ew}s, encoder alone ${enc}s, ratio $(ratio "$ew" "$enc")"

# What decoding on its own thread buys: the same run held to one core, where the two
# threads take turns.
if command -v taskset >/dev/null; then
    rm -f "$work/one.txt" "$work/two.txt"
    for ((i = 0; i < reps; i++)); do
        measure "$work/one.txt" taskset -c 0 "$engine" -i "$work/in10m.wav" ${profile_options[mp3]} -y "$work/e.mp3"
        measure "$work/two.txt" "$engine" -i "$work/in10m.wav" ${profile_options[mp3]} -y "$work/e.mp3"
    done
    one=$(column_median "$work/one.txt" 1)
    two=$(column_median "$work/two.txt" 1)
    echo "WAV to MP3 on two cores ${two}s, held to one core ${one}s, ratio $(ratio "$two" "$one")"
fi

echo
probes=30
echo "Probe of the 10-minute WAV, $probes runs each"
probe_time() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < probes; i++)); do "$@" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v n=$probes 'BEGIN { printf "%.1f", ns / n / 1e6 }'
}
ep=$(probe_time "$engine" -i "$work/in10m.wav")
fp=$(probe_time ffmpeg -nostdin -hide_banner -i "$work/in10m.wav")
ep2=$(probe_time "$engine" -i "$work/in10m.wav")
fp2=$(probe_time ffmpeg -nostdin -hide_banner -i "$work/in10m.wav")
ep=$(awk -v a="$ep" -v b="$ep2" 'BEGIN { printf "%.1f", (a + b) / 2 }')
fp=$(awk -v a="$fp" -v b="$fp2" 'BEGIN { printf "%.1f", (a + b) / 2 }')
echo "engine ${ep} ms, ffmpeg ${fp} ms, ratio $(ratio "$ep" "$fp")"

if [[ $long -eq 1 ]]; then
    echo
    echo "Peak memory of the engine, each format (those that split run two parts at once)"
    make_long_wav "$work/in3m.wav" 180
    echo "Making the 3-hour input..."
    make_long_wav "$work/in3h.wav" 10800
    for type in mp3 wma ogg wav ac3 aac; do
        rm -f "$work/mem3m.txt" "$work/mem3h.txt"
        # shellcheck disable=SC2086
        measure "$work/mem3m.txt" "$engine" -i "$work/in3m.wav" ${profile_options[$type]} -y "$work/m.$type"
        # shellcheck disable=SC2086
        measure "$work/mem3h.txt" "$engine" -i "$work/in3h.wav" ${profile_options[$type]} -y "$work/m.$type"
        m3=$(awk '{ print $3 }' "$work/mem3m.txt")
        m3h=$(awk '{ print $3 }' "$work/mem3h.txt")
        echo "$type: 3 min: $((m3 / 1024)) MB, 3 h: $((m3h / 1024)) MB, ratio $(ratio "$m3h" "$m3")"
    done
fi

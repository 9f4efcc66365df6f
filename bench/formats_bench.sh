#!/usr/bin/env bash
# The later output formats and loudness normalisation, each measured beside its peer in the
# same run, on a 10-minute 44.1 kHz stereo WAV; median of the repetitions, the two sides
# interleaved so that machine load hits both alike. Prints ratios (below 1: the engine is
# faster):
#   - FLAC, Opus, M4A (AAC) and M4A (Apple Lossless) at the built-in profiles' defaults against
#     the ffmpeg tool with the same settings: wall and CPU time (user + system), with the
#     engine's output check on and off;
#   - MP3 and FLAC with -loudness -16 -truepeak -1 against the same conversion without it:
#     wall time, twice: on one core (KESTRUNE_ENGINE_SPLIT=0 on both sides: no two-part
#     encoding, the measuring pass in one piece), so the figure is the cost of the measuring
#     pass itself; and on two cores (KESTRUNE_ENGINE_SPLIT=1 on both sides: MP3 encoded in two
#     parts, the measuring pass in two halves), as a conversion runs on an idle machine.
# Usage: bench/formats_bench.sh [repetitions (default 3)] [all (default) | loudness]
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-3}
part=${2:-all}

. bench/lib.sh
bench_build kestrune_converter_program
engine=$PWD/build/bin/data/Converter
bench_work formats-bench

echo "Making the 10-minute input..."
make_music_wav "$work/in.wav" 600

# pair LABEL "A command" "B command": runs both reps times, interleaved; prints the medians
# and the ratios A/B.
pair() {
    local label=$1 a=$2 b=$3
    rm -f "$work/a.txt" "$work/b.txt"
    for ((i = 0; i < reps; i++)); do
        measure "$work/a.txt" bash -c "$a"
        measure "$work/b.txt" bash -c "$b"
    done
    local aw bw ac bc
    aw=$(column_median "$work/a.txt" 1)
    bw=$(column_median "$work/b.txt" 1)
    ac=$(column_median "$work/a.txt" 2)
    bc=$(column_median "$work/b.txt" 2)
    printf "%-22s %8s %8s %7s %8s %8s %7s\n" "$label" "$aw" "$bw" "$(ratio "$aw" "$bw")" \
        "$ac" "$bc" "$(ratio "$ac" "$bc")"
}

in=$work/in.wav
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
if [ "$part" = all ]; then
    # Twice: as shipped, and with the engine's output check off (its switch for comparisons),
    # since the ffmpeg tool does not read its output back.
    for check in on off; do
        e=$engine
        [ "$check" = off ] && e="KESTRUNE_ENGINE_VERIFY=0 $engine"
        echo
        printf "%-22s %8s %8s %7s %8s %8s %7s\n" "engine (check $check)" "wall" "ffmpeg" "ratio" \
            "cpu" "ffmpeg" "ratio"
        pair "flac" "$e -i $in -vn -y $work/e.flac" \
            "ffmpeg -nostdin -loglevel error -y -i $in -vn -c:a flac -compression_level 5 $work/f.flac"
        pair "opus 128k" "$e -i $in -vn -ar 48000 -ab 128k -ac 2 -y $work/e.opus" \
            "ffmpeg -nostdin -loglevel error -y -i $in -vn -c:a libopus -ar 48000 -b:a 128k -ac 2 $work/f.opus"
        pair "m4a aac 128k" "$e -i $in -vn -ar 44100 -ab 128k -ac 2 -y $work/e.m4a" \
            "ffmpeg -nostdin -loglevel error -y -i $in -vn -c:a aac -ar 44100 -b:a 128k -ac 2 -f ipod $work/f.m4a"
        pair "m4a alac" "$e -i $in -vn -acodec alac -y $work/e.m4a" \
            "ffmpeg -nostdin -loglevel error -y -i $in -vn -c:a alac -f ipod $work/f.m4a"
    done
fi

for split in 0 1; do
    echo
    printf "%-22s %8s %8s %7s %8s %8s %7s\n" "normalised vs plain" "wall" "plain" "ratio" \
        "cpu" "plain" "ratio"
    echo "KESTRUNE_ENGINE_SPLIT=$split"
    export KESTRUNE_ENGINE_SPLIT=$split
    pair "mp3 128k" "$engine -i $in -vn -ar 48000 -ab 128k -ac 2 -loudness -16 -truepeak -1 -y $work/n.mp3" \
        "$engine -i $in -vn -ar 48000 -ab 128k -ac 2 -y $work/p.mp3"
    pair "flac" "$engine -i $in -vn -loudness -16 -truepeak -1 -y $work/n.flac" \
        "$engine -i $in -vn -y $work/p.flac"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

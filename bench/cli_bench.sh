#!/usr/bin/env bash
# kestrune-convert on a batch of mixed lengths and sources, beside its peers in the same run:
#   - 40 files of 10 s to 10 min (WAV, FLAC, MP3 and OGG sources) to MP3 at 128 kb/s, two at a
#     time: kestrune-convert -j 2, GNU parallel running the ffmpeg tool -j 2, and SoundConverter's
#     batch mode when it is installed (it is a benchmark peer only:
#     apt-get install soundconverter gstreamer1.0-plugins-{good,ugly,bad});
#   - the program's own cost: 1,000 one-second files, one at a time, against running the engine
#     directly on each, as per-file overhead in milliseconds.
# KESTRUNE_BENCH_QUICK=1 runs a small version (8 files of 10-60 s, 100 one-second files);
# KESTRUNE_BENCH_FILES and KESTRUNE_BENCH_SMALL set the two counts.
# Media is made with the ffmpeg tool, which only generates it here (and is a peer).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
bench_build kestrune-convert kestrune_converter_program

convert=$PWD/build/bin/kestrune-convert
engine=$PWD/build/bin/data/Converter
bench_work cli-bench
mkdir -p "$work/src" "$work/one" "$work/home"
export HOME=$work/home

if [[ ${KESTRUNE_BENCH_QUICK:-0} == 1 ]]; then
    files=8 longest=60 small=100
else
    files=40 longest=600 small=1000
fi
# Either count can be set on its own, for a machine too busy for the whole run.
files=${KESTRUNE_BENCH_FILES:-$files}
small=${KESTRUNE_BENCH_SMALL:-$small}

kinds=(wav flac mp3 ogg)
total_seconds=0
for ((i = 0; i < files; i++)); do
    # Lengths spread evenly on a log scale over 10 s .. longest (as a library holds many short
    # pieces and a few long ones), in a mixed order.
    k=$(((i * 7) % files))
    seconds=$(awk -v k="$k" -v n="$files" -v top="$longest" \
        'BEGIN { printf "%d", 10 * exp(log(top / 10) * k / (n - 1)) + 0.5 }')
    total_seconds=$((total_seconds + seconds))
    kind=${kinds[i % 4]}
    case $kind in
    mp3) codec=(-c:a libmp3lame -b:a 192k) ;;
    ogg) codec=(-c:a libvorbis -q:a 5) ;;
    *) codec=() ;;
    esac
    ff -f lavfi -i "sine=frequency=$((220 + i * 17)):duration=$seconds" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:duration=$seconds" \
        -filter_complex amix=inputs=2 -ac 2 -ar 44100 "${codec[@]}" \
        "$work/src/$(printf 'track%02d' "$i").$kind"
done
ff -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -ar 44100 "$work/one.wav"
for ((i = 0; i < small; i++)); do cp "$work/one.wav" "$work/one/$(printf 's%04d' "$i").wav"; done

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

# Same settings everywhere: MP3, constant 128 kb/s, 44.1 kHz stereo.
# run_convert [ENV=VALUE...]: the environment is the engine's, e.g. its output check switched off.
run_convert() {
    rm -rf "$work/out1"
    local t0; t0=$(now)
    env "$@" "$convert" -q -j 2 -f mp3 -b 128 --rate 44100 --channels 2 -o "$work/out1" "$work/src"
    elapsed "$t0" "$(now)"
}
run_parallel_ffmpeg() {
    rm -rf "$work/out2" && mkdir -p "$work/out2"
    local t0; t0=$(now)
    parallel --will-cite -j 2 ffmpeg -v error -nostdin -y -i {} -vn -c:a libmp3lame -b:a 128k \
        -ar 44100 -ac 2 "$work/out2/{/.}.mp3" ::: "$work"/src/*
    elapsed "$t0" "$(now)"
}
run_soundconverter() {
    rm -rf "$work/out3" && mkdir -p "$work/out3"
    local t0; t0=$(now)
    # Its batch mode still starts GTK, so it gets a virtual display; it runs two jobs at once.
    xvfb-run -a soundconverter -b -f mp3 -m cbr -q 128 -j 2 -o "$work/out3" "$work"/src/* \
        >"$work/sc.log" 2>&1 || return 1
    local made; made=$(find "$work/out3" -name '*.mp3' | wc -l)
    [[ $made -eq $files ]] || return 1
    elapsed "$t0" "$(now)"
}

echo "== $files files, $total_seconds s of audio (WAV, FLAC, MP3, OGG) -> MP3 128 kb/s, 2 at a time"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
t_convert=$(run_convert)
t_parallel=$(run_parallel_ffmpeg)
# The peers do not read their outputs back; the engine's switch for comparisons turns its
# check off, so this row is the same work as theirs.
t_unchecked=$(run_convert KESTRUNE_ENGINE_VERIFY=0)
echo "kestrune-convert -j 2:        ${t_convert} s  ($(ls "$work/out1" | wc -l) outputs)"
echo "parallel -j 2 + ffmpeg tool:  ${t_parallel} s  ($(ls "$work/out2" | wc -l) outputs)"
echo "kestrune-convert -j 2, output check off: ${t_unchecked} s"
echo "ratio kestrune-convert / parallel+ffmpeg: $(ratio "$t_convert" "$t_parallel")  (goal <= 0.85)"
echo "ratio, output check off / parallel+ffmpeg: $(ratio "$t_unchecked" "$t_parallel")"
if command -v soundconverter >/dev/null && t_sc=$(run_soundconverter); then
    echo "soundconverter -b -j 2:       ${t_sc} s"
    echo "ratio kestrune-convert / soundconverter:  $(ratio "$t_convert" "$t_sc")  (goal <= 0.5)"
elif command -v soundconverter >/dev/null; then
    echo "soundconverter: did not convert every file headless (see below)"
    tail -5 "$work/sc.log" || true
else
    echo "soundconverter: not installed"
fi

echo "== per-file overhead: $small one-second WAV files -> MP3 128 kb/s, one at a time"
rm -rf "$work/out4" "$work/out5" && mkdir -p "$work/out5"
t0=$(now)
"$convert" -q -j 1 -f mp3 -b 128 --rate 44100 --channels 2 -o "$work/out4" "$work/one"
t_cli=$(elapsed "$t0" "$(now)")
t0=$(now)
for f in "$work"/one/*.wav; do
    n=${f##*/}
    "$engine" -i "$f" -vn -ar 44100 -ab 128k -ac 2 -y "$work/out5/${n%.wav}.mp3" 2>/dev/null
done
t_engine=$(elapsed "$t0" "$(now)")
echo "kestrune-convert -j 1: ${t_cli} s; the engine run directly on each: ${t_engine} s"
echo "overhead per file: $(echo "scale=1; ($t_cli - $t_engine) * 1000 / $small" | bc) ms"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

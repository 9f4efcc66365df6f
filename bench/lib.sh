# Shared by the benchmark scripts; source it from the repository's root:
#   . bench/lib.sh
#   bench_build TARGET...     configure build/ (RelWithDebInfo) and build the targets
#   bench_work NAME           $work: a new temporary folder, removed when the script ends
# Then make inputs with make_music_wav, time commands with measure and read the results with
# column_median and ratio.

bench_build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)" --target "$@" >/dev/null
}

bench_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-$1-XXXXXX")
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT
}

# The ffmpeg tool only makes media here, or is the peer being measured.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Two different tones with some noise, so the encoders have something like music to work on.
source_expr="0.3*sin(2*PI*440*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5)"
# make_music_wav OUT SECONDS: 44.1 kHz stereo 16-bit WAV of the tones above.
make_music_wav() { ff -f lavfi -i "aevalsrc=$source_expr:s=44100:d=$2" -c:a pcm_s16le "$1"; }

# Exactly what the application passes for each of the six first built-in profiles at its
# defaults.
declare -A profile_options=(
    [mp3]="-vn -ar 48000 -ab 128k -ac 2"
    [wma]="-vn -acodec wmav1 -ar 48000 -ab 128k -ac 2"
    [ogg]="-vn -ar 48000 -ab 160k -ac 2"
    [wav]="-vn -ar 44100 -ac 2"
    [ac3]="-vn -ar 48000 -ab 192k -ac 2"
    [aac]="-vn -ar 44100 -ab 128k -ac 2"
)

# measure OUT_FILE command...: appends "wall cpu peak_kb" (seconds, user + system seconds,
# kilobytes) to OUT_FILE. A command that fails ends the benchmark: its time would mean nothing.
measure() {
    local out=$1
    shift
    if ! /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"; then
        tail -n 5 "$work/stderr.txt" >&2
        echo "failed: $*" >&2
        exit 1
    fi
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt" >>"$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# column_median FILE COLUMN
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
# ratio A B [DECIMALS]: A / B, 0 when B is 0.
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, (b > 0 ? a / b : 0) }'; }

#!/usr/bin/env bash
# How long a fresh clone takes to show the window with ./run.sh: clones the repository at a
# commit into a temporary folder and runs ./run.sh there under a virtual display, with ccache
# off so that nothing built earlier counts, until the main window is mapped.
# Usage: scripts/time_to_window.sh [commit]   (default: HEAD). The Debian packages must be
# installed already (./run.sh or ./test.sh once), so that only cloning and building are timed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" && mkdir -m 700 "$work/runtime"

cat >"$work/inner.sh" <<INNER
set -euo pipefail
export CCACHE_DISABLE=1 HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/runtime"
start=\$(date +%s.%N)
git clone -q "$repo" "$work/clone"
git -C "$work/clone" checkout -q "$commit"
(cd "$work/clone" && exec ./run.sh) >"$work/run.log" 2>&1 &
pid=\$!
until xwininfo -root -tree 2>/dev/null | grep -q '"Kestrune MP3 Converter"'; do
    if ! kill -0 "\$pid" 2>/dev/null; then
        tail -n 20 "$work/run.log" >&2
        echo "./run.sh ended without showing the window" >&2
        exit 1
    fi
    sleep 0.2
done
end=\$(date +%s.%N)
kill "\$pid"
wait "\$pid" 2>/dev/null || true
awk -v s="\$start" -v e="\$end" 'BEGIN { printf "$commit: fresh clone to window in %.0f s\n", e - s }'
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh"

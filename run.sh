#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrune MP3 Converter from the build tree.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kestrune_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

app=build/bin/kestrune-mp3-converter
if [[ ! -x $app ]]; then
    echo "Built the core libraries, but the window is not there yet: nothing to start." >&2
    exit 1
fi
exec "$app" "$@"

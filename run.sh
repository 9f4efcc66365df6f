#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrune MP3 Converter from the build tree.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kestrune_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the window needs (the application, the engine and the language files); the tests
# and benchmarks are ./test.sh's to build.
cmake --build build -j "$(nproc)" --target kestrune_program

app=build/bin/kestrune-mp3-converter
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    cat >&2 <<MSG
Built $app, but there is no display to show its window on.
Start it from a desktop session, or under a virtual display:
  xvfb-run -a -s "-screen 0 1280x800x24" $app
MSG
    exit 2
fi
exec "$app" "$@"

#!/usr/bin/env bash
# The main window's start-up (time until shown, peak memory) with a 50 MB settings file, one
# that is a symbolic link to /dev/zero and one that is a FIFO, beside an ordinary settings file.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target startup_bench kestrune_language_files >/dev/null
build/bench/startup_bench

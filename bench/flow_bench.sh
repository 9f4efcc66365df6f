#!/usr/bin/env bash
# The main window under load, offscreen, with the real engine: adding 1,000 small files
# (total time, longest event-loop stall) and 10,000 rows (Remove All, one full repaint), each
# beside its peer. An argument sets the number of files; FLOW_BENCH_PROBES sets how many probes
# run at once (by default as many as there are cores, at least two).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target flow_bench kestrune_converter_program >/dev/null
QT_QPA_PLATFORM=offscreen build/bench/flow_bench "${1:-1000}"

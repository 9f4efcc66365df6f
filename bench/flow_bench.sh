#!/usr/bin/env bash
# The main window under load, offscreen, with the real engine: adding 1,000 and 10,000 small
# files (total time, longest event-loop stall beside the idle window's own, memory of the
# window and of the probe processes) and 10,000 rows (Remove All, one full repaint), each
# beside its peer. Arguments set the numbers of files (default: 1000 10000); FLOW_BENCH_PROBES
# sets how many probe processes run at once (by default one or two, by core count),
# FLOW_BENCH_PEER how many files the serial peer probes (1,000 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target flow_bench kestrune_converter_program >/dev/null
QT_QPA_PLATFORM=offscreen build/bench/flow_bench "$@"

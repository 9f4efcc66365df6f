#!/usr/bin/env bash
# Installs what is missing, checks that the code is formatted, then builds with warnings as
# errors and passes every test: once in a plain build, once under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threaded core once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kestrune_install_deps

jobs=$(nproc)
root=$PWD

# First, because it takes a second and a build takes minutes.
echo "== formatting"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "Formatting: all ${#sources[@]} files formatted."

build_and_test() {
    local dir=$1
    shift
    echo "== $dir: configure and build"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "== $dir: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# Line tables (-g1) are all a failing test's stack trace needs, and writing full debug
# information took a fifth of the compile time; the code generated is the same.
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

echo "== desktop files"
desktop-file-validate build/dist/applications/com.kestrune.Mp3Converter.desktop
appstreamcli validate --no-net build/dist/metainfo/com.kestrune.Mp3Converter.metainfo.xml

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Debug keeps the assertions; -O1 rather than -O0 for the code under test, because the engine
# tests convert real audio through it. The benchmarks are not run here, so not built.
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" \
    -DKESTRUNE_SANITIZE=address -DKESTRUNE_BUILD_BENCH=OFF
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The worker threads, the stop event, the queue's hand-offs and the threads driving the probe
# engines use the standard library so that ThreadSanitizer can check them; only the tests
# labelled "threaded" run here (none found is an error, not a pass), and the engine's two-part
# encoding on each format that uses it.
echo "== build-tsan: configure and build the threaded tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DKESTRUNE_SANITIZE=thread -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target tasks_queue_tests tasks_temp_output_tests tasks_probe_pool_tests fake_engine \
    kestrune_converter_program
echo "== build-tsan: tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L threaded --no-tests=error
scripts/tsan_split.sh

echo "== fuzzing"
scripts/fuzz.sh 25 20

echo "== every test passed"

#!/usr/bin/env bash
# Installs what is missing, builds, and passes every test: once in a plain build, once under
# AddressSanitizer + UndefinedBehaviorSanitizer; then checks that the code is formatted.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kestrune_install_deps

jobs=$(nproc)
root=$PWD

build_and_test() {
    local dir=$1
    shift
    echo "== $dir: configure and build"
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "== $dir: tests"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=address
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== fuzzing"
scripts/fuzz.sh 25

echo "== formatting"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "Formatting: all ${#sources[@]} files formatted."

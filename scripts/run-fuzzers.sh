#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang, ASan and UBSan in their own build directory and runs each one
# for a bounded time on a scratch copy of its committed seed corpus.
#
#   scripts/run-fuzzers.sh [seconds-per-target] [target-name...]
#
# Environment: VELLUMBRIX_FUZZ_BUILD_DIR (default build-fuzz), VELLUMBRIX_FUZZ_JOBS (build jobs, default 3),
# VELLUMBRIX_FUZZ_WORKERS (parallel fuzzing processes per target, default 1).
# Exits non-zero when a target crashes, leaks or times out; the input that did it is kept in
# <build>/fuzz-artifacts/ and belongs in tests/fuzz/corpus/<name>/ (and a regression test) once fixed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELLUMBRIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
jobs=${VELLUMBRIX_FUZZ_JOBS:-3}
workers=${VELLUMBRIX_FUZZ_WORKERS:-1}

instrument="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DVELLUMBRIX_BUILD_TESTS=ON -DVELLUMBRIX_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target vellumbrix_fuzzers

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-corpus"
status=0

while IFS='|' read -r name exe seeds dict; do
    [ -n "$name" ] || continue
    if [ $# -gt 0 ] && [[ ! " $* " == *" $name "* ]]; then
        continue
    fi

    work="$build/fuzz-corpus/$name"
    mkdir -p "$work"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$build/fuzz-artifacts/$name-")
    [ -n "$dict" ] && args+=(-dict="$dict")
    if [ "$workers" -gt 1 ]; then
        args+=(-fork="$workers")
    fi

    echo "== fuzzing $name for ${seconds}s"
    if ! "$exe" "${args[@]}" "$work" "$seeds" 2>"$build/fuzz-$name.log"; then
        echo "!! $name failed; see $build/fuzz-$name.log and $build/fuzz-artifacts/"
        tail -n 40 "$build/fuzz-$name.log"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs" "$build/fuzz-$name.log" || true
done <"$build/fuzzers.txt"

exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang, ASan and UBSan in their own build directory and runs them side
# by side, each for a bounded time on a scratch copy of its committed seed corpus.
#
#   scripts/run-fuzzers.sh [seconds-per-target] [target-name...]
#
# Environment: VELLUMBRIX_FUZZ_BUILD_DIR (default build-fuzz), VELLUMBRIX_FUZZ_JOBS (build jobs, default 3),
# VELLUMBRIX_FUZZ_WORKERS (parallel fuzzing processes per target, default 1).
# Every sanitizer report is fatal: UBSan does not recover (in the build flags and in UBSAN_OPTIONS), so
# the first report stops the target. Exits non-zero when a target reports, crashes, leaks or times out;
# the input that did it is kept in <build>/fuzz-artifacts/ and belongs in tests/fuzz/corpus/<name>/ (and
# a regression test) once fixed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELLUMBRIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
jobs=${VELLUMBRIX_FUZZ_JOBS:-3}
workers=${VELLUMBRIX_FUZZ_WORKERS:-1}

instrument="-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link"
instrument+=" -fno-omit-frame-pointer -g"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DVELLUMBRIX_BUILD_TESTS=ON -DVELLUMBRIX_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target vellumbrix_fuzzers

# Code built without the flags above (none today) would still recover: make its reports fatal too, whatever
# the caller's environment says.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-corpus"

names=()
pids=()
# Interrupted: stop the targets this script started.
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' INT TERM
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
    "$exe" "${args[@]}" "$work" "$seeds" >"$build/fuzz-$name.log" 2>&1 &
    names+=("$name")
    pids+=("$!")
done <"$build/fuzzers.txt"

if [ ${#names[@]} -eq 0 ]; then
    echo "!! no fuzz target matched: $*"
    exit 1
fi

status=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    log="$build/fuzz-$name.log"
    result=0
    wait "${pids[$i]}" || result=$?
    # A report is a failure even if the target somehow went on and exited cleanly.
    if [ "$result" -ne 0 ] || grep -qE "runtime error:|ERROR: [A-Za-z]+Sanitizer|ERROR: libFuzzer" "$log"; then
        echo "!! $name failed (exit $result); see $log and $build/fuzz-artifacts/"
        tail -n 40 "$log"
        status=1
    fi
    echo "-- $name"
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs" "$log" || true
done

exit $status

#!/usr/bin/env bash
# Installs the packages, builds every format and runs every test: the command CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh

jobs=$(nproc)
build_dir=${VELLUMBRIX_BUILD_DIR:-build}
export CCACHE_BASEDIR="$PWD"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMBRIX_BUILD_TESTS=ON
cmake --build "$build_dir" -j "$jobs"

# One Clang build with AddressSanitizer, UndefinedBehaviorSanitizer and fuzzing coverage: every fuzz
# target runs for a bounded time, then the in-process suites run under the same sanitizers.
fuzz_dir="$build_dir-fuzz"
VELLUMBRIX_FUZZ_BUILD_DIR="$fuzz_dir" VELLUMBRIX_FUZZ_JOBS="$jobs" bash scripts/run-fuzzers.sh "${VELLUMBRIX_FUZZ_SECONDS:-45}"
cmake --build "$fuzz_dir" -j "$jobs" --target vellumbrix_engine_tests vellumbrix_processor_tests
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$fuzz_dir/tests/vellumbrix_engine_tests" --gtest_brief=1
"$fuzz_dir/tests/vellumbrix_processor_tests" --gtest_brief=1

# The audio thread, the kernel worker and the timer together under ThreadSanitizer.
tsan_dir="$build_dir-tsan"
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMBRIX_SANITIZE_THREADS=ON -DVELLUMBRIX_BUILD_TESTS=ON
cmake --build "$tsan_dir" -j "$jobs" --target vellumbrix_processor_tests
TSAN_OPTIONS=halt_on_error=1 "$tsan_dir/tests/vellumbrix_processor_tests" --gtest_brief=1 \
    --gtest_filter='ConcurrencyStress.*:LinearPhaseMode.*'

# Every suite of the release build, the hosts included. Editor tests open windows and menus: give them
# a display of their own.
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure

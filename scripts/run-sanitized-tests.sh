#!/usr/bin/env bash
# Builds the sanitizer configuration (AddressSanitizer and UBSan) into build-asan/ (or
# $VARNEL_ASAN_BUILD_DIR) and runs the whole suite under it: any report fails the run. Leak
# reports are suppressed only for the third-party code named in tests/sanitizer/lsan.supp.
# Expects the services of the tests to run (scripts/run-tests.sh starts them).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNEL_ASAN_BUILD_DIR:-$REPO/build-asan}
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$REPO/tests/sanitizer/lsan.supp:print_suppressions=0
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_SANITIZE=ON \
  -DVARNEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j1 "$@"

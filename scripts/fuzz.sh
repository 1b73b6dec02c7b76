#!/usr/bin/env bash
# Builds the fuzz targets for libFuzzer with clang, with AddressSanitizer and UBSan, into
# build-fuzz/ (or $VARNEL_FUZZ_BUILD_DIR) and runs each for a bounded time from its committed
# corpus (fuzz/corpus/TARGET). Inputs that reach new code are kept in build-fuzz/corpus/TARGET;
# an input that breaks a target is kept in build-fuzz/findings/TARGET/ and fails the run.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    default: 60 seconds, every target
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"
REPO=$(cd "$(dirname "$0")/.." && pwd)
source "$REPO/scripts/packages.sh"
BUILD=${VARNEL_FUZZ_BUILD_DIR:-$REPO/build-fuzz}
SECONDS_PER_TARGET=${1:-60}
[ $# -gt 0 ] && shift
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(IniFile Big5 BusinessNumber TextForms Receipt)

"$REPO/scripts/install-deps.sh"
install_packages clang-14 libclang-rt-14-dev

cmake -S "$REPO" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNEL_SANITIZE=ON -DVARNEL_LIBFUZZER=ON -DVARNEL_BUILD_TESTS=OFF \
  -DVARNEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$REPO/tests/sanitizer/lsan.supp:print_suppressions=0
failed=()
for target in "${TARGETS[@]}"; do
  mkdir -p "$BUILD/corpus/$target" "$BUILD/findings/$target"
  echo "== fuzz_$target for $SECONDS_PER_TARGET s"
  "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$target/" "$BUILD/corpus/$target" \
    "$REPO/fuzz/corpus/$target" || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that found a fault: ${failed[*]} (inputs in $BUILD/findings/)" >&2
  exit 1
fi

#!/usr/bin/env bash
# Configures and builds everything into build/ (or $VARNEL_BUILD_DIR).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNEL_BUILD_DIR:-$REPO/build}
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

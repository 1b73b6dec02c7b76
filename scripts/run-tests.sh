#!/usr/bin/env bash
# Installs what is missing, builds, starts the local Firebird server and CUPS scheduler the tests
# use, and runs every test.
set -euo pipefail
# The private database server and the raw ICMP socket need root: a user with sudo runs as root.
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNEL_BUILD_DIR:-$REPO/build}
"$REPO/scripts/install-deps.sh"
"$REPO/scripts/build.sh"
"$REPO/scripts/start-firebird.sh"
"$REPO/scripts/start-cups.sh"
# The whole suite built with AddressSanitizer and UBSan (build-asan/): any report fails the run.
"$REPO/scripts/run-sanitized-tests.sh" "$@"
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j1 "$@"
[ $# -gt 0 ] || "$REPO/scripts/test-package.sh"  # on a full run: the Debian package, installed and purged

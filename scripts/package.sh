#!/usr/bin/env bash
# Builds the Debian package varnel_VERSION_ARCH.deb (CPack, DEB generator) into build-package/
# (or $VARNEL_PACKAGE_BUILD_DIR), checks it with lintian and prints its path on the last line.
# Installs dpkg-dev, lintian and file when missing (with sudo for a user who is not root).
# The build takes Debian's compiler and linker flags (dpkg-buildflags, all hardening on).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
source "$REPO/scripts/packages.sh"
BUILD=${VARNEL_PACKAGE_BUILD_DIR:-$REPO/build-package}

install_packages dpkg-dev lintian file
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/varnel_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/varnel_*.deb)

# Lintian's report in full, overridden tags (O:) with their reasons included; any error fails.
report=$(lintian --fail-on none --display-info --show-overrides "$deb" 2>&1)
echo "lintian $(basename "$deb"):" >&2
echo "$report" >&2
grep -q '^E: ' <<<"$report" && { echo "package.sh: lintian reports errors" >&2; exit 1; }
echo "$deb"

#!/usr/bin/env bash
# Installs what is missing, builds, starts a local Firebird server with sample central and
# terminal databases, and opens the window on them.
set -euo pipefail
# The private database server and the raw ICMP socket need root: a user with sudo runs as root.
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VARNEL_BUILD_DIR:-$REPO/build}
source "$REPO/scripts/firebird-env.sh"
"$REPO/scripts/install-deps.sh"
"$REPO/scripts/build.sh"
"$REPO/scripts/start-firebird.sh"
"$REPO/scripts/create-databases.sh"
"$REPO/scripts/start-cups.sh" || echo "no print scheduler: the printer list stays empty"

# The program reads morlan.ini beside itself and the profile where VARNEL_DBXCONNECTIONS points.
cp "$VARNEL_RUN_DIR/morlan.ini" "$BUILD/app/morlan.ini"
export VARNEL_DBXCONNECTIONS=$VARNEL_RUN_DIR/dbxconnections.ini
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (point DISPLAY at a desktop to see the window)."
  exec xvfb-run -a "$BUILD/app/varnel"
fi
exec "$BUILD/app/varnel"

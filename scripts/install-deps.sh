#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping what is there already.
# Needs root (or sudo).
set -euo pipefail
source "$(dirname "$0")/packages.sh"

PACKAGES=(
  # build
  g++ cmake make pkg-config
  qt6-base-dev                      # window, controls, message boxes
  firebird-dev                      # Firebird client library (ibase.h, libfbclient)
  libcups2-dev                      # RAW print jobs
  libxlsxwriter-dev                 # the report's Excel workbooks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # run
  firebird3.0-server firebird3.0-utils   # the local database server and isql-fb
  cups cups-client cups-bsd         # print scheduler and lpadmin for the test queues
  fonts-arphic-uming                # AR PL UMing TW, the Ming-style font of the window
  qt6-translations-l10n             # Qt's own texts (standard buttons, menus) in Traditional Chinese
  iproute2                          # network namespaces of the echo tests
  procps                            # ps, to find the guard of a private Firebird server
  xvfb xauth                        # a display for the demo on machines without one
  # test
  python3-xlib                      # the tests that drive the window on Xvfb
  python3-openpyxl                  # reads the report's workbooks back
)

install_packages "${PACKAGES[@]}"

#!/usr/bin/env bash
# Starts a CUPS scheduler when none is running, without systemd (containers, CI as root).
# Running it again while the scheduler runs does nothing.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

scheduler_running() {
  LC_ALL=C lpstat -r 2>/dev/null | grep -qx "scheduler is running"
}

install_packages cups-daemon cups-client

if scheduler_running; then
  exit 0
fi

# The directories that systemd's tmpfiles would otherwise create.
mkdir -p /run/cups /var/spool/cups/tmp /var/cache/cups /var/log/cups
# cupsd puts itself in the background once it is listening.
cupsd

for _ in $(seq 1 50); do
  if scheduler_running; then
    exit 0
  fi
  sleep 0.2
done
echo "start-cups.sh: the CUPS scheduler did not start" >&2
tail -n 20 /var/log/cups/error_log >&2 || true
exit 1

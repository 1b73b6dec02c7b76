#!/usr/bin/env bash
# Stops the private Firebird server that start-firebird.sh started, from this checkout or from
# another one on this machine (it leaves a system's own Firebird service alone).
set -euo pipefail
source "$(dirname "$0")/firebird-env.sh"
stop_private_server || die "the server on 127.0.0.1:$FB_PORT did not stop"

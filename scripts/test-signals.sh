#!/usr/bin/env bash
# The program (the executable given) ends as its window's close on SIGTERM, SIGINT and SIGHUP:
# started under Xvfb on sample databases of its own (on the local server of start-firebird.sh),
# each signal is sent before any query, after a query, and while a message box of the query is
# open; the program must end within 10 s with exit code 0, the printer position written to
# FormPointPack.ini and no attachment of its process left on either database. Prints the time
# from signal to exit.
#
#   test-signals.sh PROGRAM
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
source "$REPO/scripts/firebird-env.sh"
source "$REPO/scripts/x11-display.sh"
[ $# -eq 1 ] && [ -x "$1" ] || die "usage: $0 PROGRAM"
TITLE=前台銷售更動
X11_WINDOW=(/usr/bin/python3 "$REPO/scripts/x11-window.py")

fail() {
  echo "test-signals.sh: FAILED: $*" >&2
  exit 1
}
server_answers || fail "no Firebird server on 127.0.0.1:$FB_PORT: run scripts/start-firebird.sh"
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || fail "python3-xlib is missing: scripts/install-deps.sh"

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
cleanup() {
  [ -z "$APP_PID" ] || kill -KILL "$APP_PID" 2>/dev/null || true
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
  for db in "$WORK"/data/*.FDB; do
    [ -e "$db" ] && echo 'DROP DATABASE;' | fb_isql "127.0.0.1:$db" >/dev/null 2>&1 || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The program runs from a folder of its own, its settings beside it, as when installed.
BIN=$WORK/bin
CENTRAL=$WORK/data/POSDATA.FDB
TERMINAL=$WORK/data/POS_LOC.FDB
mkdir -p "$BIN" "$WORK/data"
cp "$1" "$BIN/varnel"
"$REPO/scripts/create-databases.sh" "$CENTRAL" "$TERMINAL" >/dev/null
sed "s|^Database=.*|Database=127.0.0.1:$CENTRAL|I" "$PROFILE_FILE" >"$BIN/dbxconnections.ini"
chmod 600 "$BIN/dbxconnections.ini"
printf '[default]\nPOS_LOC=%s\n' "$TERMINAL" >"$BIN/morlan.ini"
start_xvfb "$WORK" || fail "Xvfb did not start"

start_program() {
  printf '[SET]\nPRINTER=none\n' >"$BIN/FormPointPack.ini"
  (cd / && exec env -u VARNEL_DBXCONNECTIONS QT_QPA_PLATFORM=xcb "$BIN/varnel") \
    >"$WORK/program.log" 2>&1 &
  APP_PID=$!
  WINDOW=$("${X11_WINDOW[@]}" wait "$TITLE" 30) || { cat "$WORK/program.log"; fail "no window"; }
}

# Types date, terminal and sale number, each with Enter: the query of sale $1 of terminal $2.
query() {
  "${X11_WINDOW[@]}" type "$WINDOW" $'1140315\n'"$2"$'\n'"$1"$'\n'
}

wait_attached() {
  for _ in $(seq 100); do
    [ "$(process_attachments "$APP_PID" "$CENTRAL")" = 1 ] &&
      [ "$(process_attachments "$APP_PID" "$TERMINAL")" = 1 ] && return 0
    sleep 0.2
  done
  fail "the program did not attach to both databases"
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

# Sends signal $1 and expects the close: exit code 0 within 10 s, the printer position written,
# no attachment left. $2 names the case.
expect_close() {
  local signal=$1 name=$2 status=0 sent
  sent=$(now_ms)
  kill "-$signal" "$APP_PID"
  for _ in $(seq 200); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "$name: the program still runs 10 s after SIG$signal"
  wait "$APP_PID" || status=$?
  local took=$(($(now_ms) - sent))
  [ "$status" -eq 0 ] || { cat "$WORK/program.log"; fail "$name: exit code $status after SIG$signal"; }
  grep -qE $'^PRINTER=-?[0-9]+\r?$' "$BIN/FormPointPack.ini" ||
    fail "$name: SIG$signal ended the program without writing the printer position"
  for db in "$CENTRAL" "$TERMINAL"; do
    [ "$(process_attachments "$APP_PID" "$db")" = 0 ] ||
      fail "$name: an attachment of the program to $db is left after SIG$signal"
  done
  APP_PID=
  echo "$name: SIG$signal: exit code 0 after $took ms, printer position written, nothing attached"
}

for signal in TERM INT HUP; do
  start_program
  expect_close "$signal" "before any query"

  start_program
  query 00001 0001
  wait_attached
  expect_close "$signal" "after a query"

  # A terminal number Mch_Item does not list: the query stops at a warning box.
  start_program
  query 00001 9999
  "${X11_WINDOW[@]}" count "$TITLE" 2 30 || fail "no message box of the query"
  expect_close "$signal" "a message box open"
done

echo "test-signals.sh: all checks passed"

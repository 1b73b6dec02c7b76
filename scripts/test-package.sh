#!/usr/bin/env bash
# Builds the Debian package and tests it on this machine: installs it with apt-get, starts the
# installed program under Xvfb with the settings files beside it (the sample databases on the
# local server of start-firebird.sh), runs one query, closes the window as a window manager
# would and expects exit code 0 and the printer position written; does the same without the
# query as a non-root member of the group varnel (a user made for the test); then removes the
# package (the settings stay), installs it again (they are still as they were), and purges it
# (they are gone). The package is purged however the test ends, and the test's user and the
# group varnel are deleted again when the test made them. One run at a time on a machine.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo -E "$0" "$@"
REPO=$(cd "$(dirname "$0")/.." && pwd)
source "$REPO/scripts/firebird-env.sh"
source "$REPO/scripts/packages.sh"
source "$REPO/scripts/x11-display.sh"

DIR=/opt/varnel
SETTINGS=(morlan.ini dbxconnections.ini FormPointPack.ini)
TITLE=前台銷售更動
X11_WINDOW=(/usr/bin/python3 "$REPO/scripts/x11-window.py")
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -y -q -o DPkg::Lock::Timeout=300)

exec {lock}>/run/lock/varnel-package-test.lock
flock "$lock"

fail() {
  echo "test-package.sh: FAILED: $*" >&2
  exit 1
}

step() {
  echo "== $*"
}

package_state() {
  dpkg-query -W -f='${db:Status-Status}' varnel 2>/dev/null || echo not-installed
}


[ "$(package_state)" = not-installed ] ||
  fail "the package varnel is on this machine already ($(package_state)); purge it first"
[ ! -e "$DIR" ] || fail "$DIR exists already; move it away first"
group_existed=false
getent group varnel >/dev/null && group_existed=true

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
OPERATOR=varnel-test-operator
OPERATOR_MADE=false
cleanup() {
  [ -z "$APP_PID" ] || kill "$APP_PID" 2>/dev/null || true
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
  [ "$(package_state)" = not-installed ] || "${APT[@]}" purge varnel >/dev/null || true
  ! $OPERATOR_MADE || userdel "$OPERATOR" 2>/dev/null || true
  $group_existed || groupdel varnel 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

install_packages python3-xlib xvfb
step "building the package"
deb=$("$REPO/scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package.sh made no package"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends

step "installing it"
"${APT[@]}" install "$deb" >"$WORK/apt.log" || { cat "$WORK/apt.log"; fail "apt-get install"; }
[ "$(package_state)" = installed ] || fail "varnel is $(package_state) after apt-get install"
[ -x "$DIR/varnel" ] || fail "no $DIR/varnel"
[ -f /usr/share/applications/varnel.desktop ] || fail "no desktop entry"
[ "$(stat -c '%U:%G %a' "$DIR")" = "root:varnel 755" ] ||
  fail "$DIR is $(stat -c '%U:%G %a' "$DIR"), not root:varnel 755"
[ "$(stat -c '%U:%G %a' "$DIR/FormPointPack.ini")" = "root:varnel 664" ] ||
  fail "$DIR/FormPointPack.ini is not root:varnel 664"

step "settings beside the program: the sample databases"
"$REPO/scripts/create-databases.sh" >/dev/null
cp "$VARNEL_RUN_DIR/morlan.ini" "$DIR/morlan.ini"
install -m 600 "$PROFILE_FILE" "$DIR/dbxconnections.ini"

# Starts the installed program on $DISPLAY from another folder, without the variable that names
# another profile file, as the user given (root when none), and waits for its window.
start_program() {
  local as_user=()
  [ $# -eq 0 ] || as_user=(setpriv --reuid="$1" --regid=varnel --init-groups)
  (cd / && exec "${as_user[@]}" env -u VARNEL_DBXCONNECTIONS QT_QPA_PLATFORM=xcb "$DIR/varnel") \
    >"$WORK/program.log" 2>&1 &
  APP_PID=$!
  WINDOW=$("${X11_WINDOW[@]}" wait "$TITLE" 30) || { cat "$WORK/program.log"; fail "no window"; }
  echo "window $WINDOW is shown"
}

# Closes the window as a window manager's close button does; the program must end with code 0
# after writing the printer position.
close_program() {
  local status=0
  "${X11_WINDOW[@]}" close "$WINDOW"
  for _ in $(seq 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "the program still runs 10 s after its window was closed"
  wait "$APP_PID" || status=$?
  APP_PID=
  [ "$status" -eq 0 ] || { cat "$WORK/program.log"; fail "the program ended with code $status"; }
  # The program keeps the line ends of the file it rewrites; a new file gets Windows' CR LF.
  grep -qE $'^PRINTER=-?[0-9]+\r?$' "$DIR/FormPointPack.ini" ||
    fail "closing wrote no printer position"
  echo "the window closed, exit code 0, $(grep '^PRINTER=' "$DIR/FormPointPack.ini" | tr -d '\r') written"
}

attachments() {
  process_attachments "$APP_PID" "$1"
}

step "starting the installed program under Xvfb"
start_xvfb "$WORK" || fail "Xvfb did not start"
start_program
# Date, terminal and sale number, each with Enter: the query opens the central connection
# (dbxconnections.ini) and the terminal one (POS_LOC of morlan.ini); both stay open.
"${X11_WINDOW[@]}" type "$WINDOW" $'1140315\n0001\n00001\n'
for _ in $(seq 100); do
  [ "$(attachments "$CENTRAL_DB")" = 1 ] && [ "$(attachments "$TERMINAL_DB")" = 1 ] && break
  sleep 0.2
done
[ "$(attachments "$CENTRAL_DB")" = 1 ] || fail "the program did not attach to the central database"
[ "$(attachments "$TERMINAL_DB")" = 1 ] || fail "the program did not attach to the terminal database"
echo "the program is attached to the central and the terminal database"
close_program

step "an operator of the group varnel: the printer position is written for him too"
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
  --groups varnel "$OPERATOR"
OPERATOR_MADE=true
printf '[SET]\nPRINTER=none\n' >"$DIR/FormPointPack.ini"
start_program "$OPERATOR"
close_program

(cd "$DIR" && sha256sum "${SETTINGS[@]}") >"$WORK/settings.sha256"

step "removing it: the settings stay"
"${APT[@]}" remove varnel >/dev/null
[ "$(package_state)" = config-files ] || fail "varnel is $(package_state) after apt-get remove"
[ ! -e "$DIR/varnel" ] || fail "$DIR/varnel is still there after removal"
[ ! -e /usr/share/applications/varnel.desktop ] || fail "the desktop entry is still there"
(cd "$DIR" && sha256sum --quiet -c "$WORK/settings.sha256") || fail "removal changed the settings"

step "installing it again: the settings are as they were"
"${APT[@]}" install "$deb" >/dev/null
(cd "$DIR" && sha256sum --quiet -c "$WORK/settings.sha256") || fail "reinstalling changed the settings"
[ "$(stat -c '%U:%G %a' "$DIR")" = "root:varnel 755" ] || fail "reinstalling changed $DIR's mode"

step "purging it: the settings are gone"
"${APT[@]}" purge varnel >/dev/null
[ "$(package_state)" = not-installed ] || fail "varnel is $(package_state) after apt-get purge"
for file in "${SETTINGS[@]}"; do
  [ ! -e "$DIR/$file" ] || fail "$DIR/$file is still there after purging"
done
[ ! -e "$DIR" ] || fail "$DIR is still there after purging"
! dpkg-statoverride --list "$DIR" >/dev/null || fail "the mode override of $DIR is still there"
echo "test-package.sh: all checks passed"

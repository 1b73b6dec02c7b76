#!/usr/bin/env bash
# Starts a private Firebird 3 server on 127.0.0.1:3050 unless ours already runs there.
#
# The server gets a root folder of its own under $VARNEL_RUN_DIR/firebird (its configuration,
# security database, lock files and log), so nothing of the system's Firebird installation is
# changed. SYSDBA gets a random password, made once and kept only in the connection profile
# $VARNEL_RUN_DIR/dbxconnections.ini (mode 0600); later starts reuse it.
# Needs root (the server runs as root so it can open databases anywhere, and the password is
# set through an embedded connection to the security database before the server starts).
set -euo pipefail
source "$(dirname "$0")/firebird-env.sh"

PACKAGE_SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb

# Logs in as SYSDBA, with the password of this checkout's profile, to the security database of
# the server on the port (every server started here names it security.db). Returns 0 when the
# login works and 1 when the server refuses the password; 2, with the reason on stderr, when the
# check itself could not be made (no isql-fb, no temporary file, a server that does not answer
# as Firebird does): nothing is then known of the server.
login_check() {
  local output
  if ! command -v isql-fb >/dev/null; then
    echo "isql-fb not found (install firebird3.0-utils)" >&2
    return 2
  fi
  if output=$(echo 'SELECT 1 FROM RDB$DATABASE;' | fb_isql 127.0.0.1:security.db 2>&1); then
    return 0
  fi
  case $output in
    *"SQLSTATE = 28000"*) return 1 ;;
  esac
  echo "$output" >&2
  return 2
}

cannot_check() {
  die "could not check the login to the server on 127.0.0.1:$FB_PORT (see above); nothing was stopped"
}

# The server package's own files, under the library folder of this machine's architecture.
server_install_dir() {
  local conf
  conf=$(compgen -G '/usr/lib/*/firebird/3.0/plugins.conf' | head -n 1) || true
  [ -n "$conf" ] || die "no /usr/lib/*/firebird/3.0 (is firebird3.0-server installed?)"
  dirname "$conf"
}

prepare_server_root() {
  local install_dir
  install_dir=$(server_install_dir)
  mkdir -p "$FB_HOME/root" "$FB_HOME/lock" "$DATA_DIR"
  local item
  for item in firebird.msg intl plugins lib UDF include; do
    ln -sfn "$install_dir/$item" "$FB_HOME/root/$item"
  done
  cp "$install_dir/plugins.conf" "$install_dir/fbtrace.conf" "$FB_HOME/root/"
  cat >"$FB_HOME/root/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $FB_PORT
DatabaseAccess = Full
ExternalFileAccess = None
UdfAccess = None
SecurityDatabase = $FB_SECURITY_DB
CONF
  echo "security.db = $FB_SECURITY_DB" >"$FB_HOME/root/databases.conf"
  if [ ! -f "$FB_SECURITY_DB" ]; then
    [ -r "$PACKAGE_SECURITY_DB" ] || die "cannot read $PACKAGE_SECURITY_DB (is firebird3.0-server installed?)"
    cp "$PACKAGE_SECURITY_DB" "$FB_SECURITY_DB"
  fi
}

new_password() {
  head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24
}

set_sysdba_password() {
  printf 'CREATE OR ALTER USER SYSDBA PASSWORD %s USING PLUGIN Srp;\nCOMMIT;\n' "$(sql_text "$1")" |
    FIREBIRD="$FB_HOME/root" FIREBIRD_LOCK="$FB_HOME/lock" isql-fb -q -bail -user SYSDBA "$FB_SECURITY_DB" >/dev/null
}

write_profile() {
  local password=$1 temp
  temp=$(umask 077 && mktemp "$PROFILE_FILE.XXXXXX")
  cat >"$temp" <<PROFILE
[Quenra]
DriverName=Interbase
Database=127.0.0.1:$CENTRAL_DB
RoleName=RoleName
User_Name=SYSDBA
Password=$password
SQLDialect=3
BlobSize=-1
CommitRetain=False
WaitOnLocks=True
LocaleCode=0000
Interbase TransIsolation=ReadCommited
Trim Char=False
PROFILE
  chmod 600 "$temp"
  mv "$temp" "$PROFILE_FILE"
}

start_server() {
  FIREBIRD="$FB_HOME/root" FIREBIRD_LOCK="$FB_HOME/lock" \
    /usr/sbin/fbguard -daemon -forever -pidfile "$FB_HOME/firebird.pid"
  local tries
  for tries in $(seq 50); do
    if server_answers && login_check 2>/dev/null; then
      echo "$PROFILE_FILE" >"$RUNNING_SERVER_RECORD"
      return 0
    fi
    sleep 0.2
  done
  die "the server did not come up; see $FB_HOME/root/firebird.log"
}

system_server_running() {
  id firebird >/dev/null 2>&1 && pgrep -u firebird -x fbguard >/dev/null
}

# Through systemd where it runs the service, else by signal: its guard first, which would
# otherwise start the server again.
stop_system_server() {
  if command -v systemctl >/dev/null && systemctl is-active --quiet firebird3.0 2>/dev/null; then
    systemctl stop firebird3.0
  else
    pkill -u firebird -x fbguard || true
    wait_for_port_free || pkill -u firebird -x firebird || true
  fi
  wait_for_port_free || true
}

# Another checkout's private server runs here: share it, taking its SYSDBA password into this
# checkout's profile. Returns as login_check; 1 also when no such server is recorded or its
# profile is gone.
share_running_server() {
  local other password
  [ -r "$RUNNING_SERVER_RECORD" ] || return 1
  other=$(cat "$RUNNING_SERVER_RECORD")
  [ "$other" != "$PROFILE_FILE" ] || return 1
  password=$(profile_file_value "$other" Password)
  [ -n "$password" ] || return 1
  write_profile "$password"
  login_check
}

mkdir -p "$VARNEL_RUN_DIR"
if server_answers; then
  login=0
  login_check || login=$?
  [ "$login" != 2 ] || cannot_check
  if [ "$login" = 0 ]; then
    echo "Firebird already runs on 127.0.0.1:$FB_PORT"
    exit 0
  fi
  shared=0
  share_running_server || shared=$?
  [ "$shared" != 2 ] || cannot_check
  if [ "$shared" = 0 ]; then
    echo "Firebird already runs on 127.0.0.1:$FB_PORT, started from $(cat "$RUNNING_SERVER_RECORD")"
    exit 0
  fi
  # The server refused the password. The private server recorded as running is stopped only when
  # it is this checkout's own or its checkout is gone (so it cannot be shared); one that another
  # checkout still holds is left to it.
  if [ -r "$RUNNING_SERVER_RECORD" ]; then
    recorded=$(cat "$RUNNING_SERVER_RECORD")
    if [ "$recorded" = "$PROFILE_FILE" ] || [ ! -e "$recorded" ]; then
      echo "Stopping the private Firebird server started from $recorded"
      stop_private_server || die "the server on 127.0.0.1:$FB_PORT did not stop"
    else
      die "the server on 127.0.0.1:$FB_PORT, started from $recorded, does not take that profile's SYSDBA password; nothing was stopped"
    fi
  fi
  # Installing the server package may start the system's own server (as user firebird), which
  # takes the port when localhost means 127.0.0.1 only.
  if server_answers && system_server_running; then
    echo "Stopping the system's own Firebird server, which holds 127.0.0.1:$FB_PORT"
    stop_system_server
  fi
  server_answers && die "a server listens on 127.0.0.1:$FB_PORT but does not take the SYSDBA password of $PROFILE_FILE; stop that server first"
fi

[ "$(id -u)" = 0 ] || die "must run as root"
command -v isql-fb >/dev/null || die "isql-fb not found (install firebird3.0-utils)"
prepare_server_root
password=$(profile_value Password)
[ -n "$password" ] || password=$(new_password)
set_sysdba_password "$password"
write_profile "$password"
start_server
echo "Firebird runs on 127.0.0.1:$FB_PORT; profile $PROFILE_FILE"

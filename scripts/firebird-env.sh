# Shared by the local Firebird scripts (source it): where the private server keeps its files,
# where the sample databases and the settings files go, and how to run SQL on that server.
#
# VARNEL_RUN_DIR (default: run/ in the repository) holds everything the scripts make:
#   firebird/          the server's own root, lock files, security database and log
#   data/              the sample databases
#   dbxconnections.ini the connection profile Quenra (the only place the SYSDBA password is kept)
#   morlan.ini         the terminal database path for the program

VARNEL_REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VARNEL_RUN_DIR=${VARNEL_RUN_DIR:-$VARNEL_REPO_DIR/run}
FB_HOME=$VARNEL_RUN_DIR/firebird
FB_PORT=3050
FB_SECURITY_DB=$FB_HOME/security3.fdb
FB_PID_FILE=$FB_HOME/firebird.pid
# Names the profile of the private server now running on this machine, whichever checkout
# started it, so that another checkout can share that server.
RUNNING_SERVER_RECORD=/run/varnel-firebird.profile
PROFILE_FILE=$VARNEL_RUN_DIR/dbxconnections.ini
DATA_DIR=$VARNEL_RUN_DIR/data
CENTRAL_DB=$DATA_DIR/POSDATA.FDB
TERMINAL_DB=$DATA_DIR/POS_LOC.FDB

die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Value of a key of the [Quenra] section of the profile file (names without regard to case).
profile_value() {
  profile_file_value "$PROFILE_FILE" "$1"
}

profile_file_value() {
  [ -r "$1" ] || return 0
  awk -v want="$2" '
    /^[ \t]*\[/ { section = tolower($0); gsub(/[ \t\[\]]/, "", section); next }
    section == "quenra" {
      eq = index($0, "=")
      if (eq && tolower(substr($0, 1, eq - 1)) == tolower(want)) { print substr($0, eq + 1); exit }
    }' "$1"
}

# SQL quoting of a text: every single quote doubled.
sql_text() {
  local quote="'"
  printf "'%s'" "${1//$quote/$quote$quote}"
}

# Runs a Firebird tool as SYSDBA; the password goes through the environment, never the
# command line.
fb_as_sysdba() {
  ISC_USER=SYSDBA ISC_PASSWORD=$(profile_value Password) "$@"
}

# Runs the SQL on stdin, on the database at the given location (host:path) when one is given.
# isql reads it from a file: it garbles Big5 bytes read from a pipe.
fb_isql() {
  local script status=0
  script=$(mktemp) || return
  cat >"$script"
  fb_as_sysdba isql-fb -q -bail -i "$script" "$@" || status=$?
  rm -f "$script"
  return $status
}

# The number of attachments of process $1 (this machine) to the database at path $2.
process_attachments() {
  echo "SET HEADING OFF; SELECT COUNT(*) FROM MON\$ATTACHMENTS WHERE MON\$REMOTE_PID = $1;" |
    fb_isql "127.0.0.1:$2" | tr -d ' \n'
}

server_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null
}

# Waits until nothing listens on the server port any more.
wait_for_port_free() {
  local tries
  for tries in $(seq 50); do
    server_answers || return 0
    sleep 0.2
  done
  return 1
}

# The running private server's home folder, from the record start-firebird.sh leaves.
running_server_home() {
  local profile
  [ -r "$RUNNING_SERVER_RECORD" ] || return 1
  profile=$(cat "$RUNNING_SERVER_RECORD")
  echo "$(dirname "$profile")/firebird"
}

# Stops the private server recorded as running: its guard first (which would restart a server
# stopped alone), then the server. Does nothing when none is recorded or it runs no more.
stop_private_server() {
  local home server guard
  home=$(running_server_home) || return 0
  if [ -r "$home/firebird.pid" ]; then
    server=$(cat "$home/firebird.pid")
  fi
  # A process that is not a Firebird server (a stale pid file's number taken by another) is left
  # alone.
  if [ -n "${server:-}" ] && [ "$(cat "/proc/$server/comm" 2>/dev/null)" = firebird ]; then
    guard=$(ps -o ppid= -p "$server" 2>/dev/null | tr -d ' ' || true)
    if [ -n "$guard" ] && [ "$(cat "/proc/$guard/comm" 2>/dev/null)" = fbguard ]; then
      kill "$guard" 2>/dev/null || true
    fi
    wait_for_port_free || kill "$server" 2>/dev/null || true
  fi
  rm -f "$RUNNING_SERVER_RECORD"
  wait_for_port_free
}

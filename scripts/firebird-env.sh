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
  [ -r "$PROFILE_FILE" ] || return 0
  awk -v want="$1" '
    /^[ \t]*\[/ { section = tolower($0); gsub(/[ \t\[\]]/, "", section); next }
    section == "quenra" {
      eq = index($0, "=")
      if (eq && tolower(substr($0, 1, eq - 1)) == tolower(want)) { print substr($0, eq + 1); exit }
    }' "$PROFILE_FILE"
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
  script=$(mktemp)
  cat >"$script"
  fb_as_sysdba isql-fb -q -bail -i "$script" "$@" || status=$?
  rm -f "$script"
  return $status
}

server_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null
}

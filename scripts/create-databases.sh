#!/usr/bin/env bash
# Creates the sample central and terminal databases on the local server (start-firebird.sh)
# from tests/fixtures/*.sql, replacing databases of the same name.
#
#   create-databases.sh                    $VARNEL_RUN_DIR/data/POSDATA.FDB and POS_LOC.FDB, and
#                                          $VARNEL_RUN_DIR/morlan.ini pointing at the terminal one
#   create-databases.sh CENTRAL TERMINAL   just the two databases at these paths (test harness)
#
# The fixtures are UTF-8 in the repository and go in as Big5 bytes (CP950), the form the
# program reads and writes.
set -euo pipefail
source "$(dirname "$0")/firebird-env.sh"

FIXTURES=$VARNEL_REPO_DIR/tests/fixtures

create_database() {
  local path=$1 fixture=$2
  if [ -e "$path" ]; then
    echo 'DROP DATABASE;' | fb_isql "127.0.0.1:$path" >/dev/null
  fi
  {
    printf 'SET SQL DIALECT 3;\nCREATE DATABASE %s PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;\n' \
      "$(sql_text "127.0.0.1:$path")"
    iconv -f UTF-8 -t CP950 "$fixture"
  } | fb_isql || die "could not create $path from $fixture"
  # The databases are scratch data: skip the synchronous writes, so a test's many small commits stay fast.
  fb_as_sysdba fbsvcmgr 127.0.0.1:service_mgr action_properties dbname "$path" prp_write_mode prp_wm_async
}

[ -r "$PROFILE_FILE" ] || die "no $PROFILE_FILE: run scripts/start-firebird.sh first"
server_answers || die "no Firebird server on 127.0.0.1:$FB_PORT: run scripts/start-firebird.sh first"

if [ $# -eq 2 ]; then
  create_database "$1" "$FIXTURES/central.sql"
  create_database "$2" "$FIXTURES/terminal.sql"
  exit 0
fi
[ $# -eq 0 ] || die "usage: $0 [CENTRAL_PATH TERMINAL_PATH]"

mkdir -p "$DATA_DIR"
create_database "$CENTRAL_DB" "$FIXTURES/central.sql"
create_database "$TERMINAL_DB" "$FIXTURES/terminal.sql"
printf '[default]\nPOS_LOC=%s\n' "$TERMINAL_DB" >"$VARNEL_RUN_DIR/morlan.ini"
echo "Central database 127.0.0.1:$CENTRAL_DB (profile Quenra in $PROFILE_FILE)"
echo "Terminal database 127.0.0.1:$TERMINAL_DB (morlan.ini in $VARNEL_RUN_DIR)"

#!/usr/bin/env bash
# Starts and stops the private database servers of the tests and the demo, in a folder
# of their own (ORVX_SERVICES_DIR, default: .services/ in the repository):
#   - MariaDB on port 3306 with lower_case_table_names=1, the database and the user of the
#     configuration file's defaults;
#   - a Firebird server on port 3050 whose SYSDBA password is "quietfern".
# Both listen on one loopback address: ORVX_TEST_HOST when it is set (127.0.0.N, so that
# several checkouts can run their tests side by side); otherwise the address the folder's
# servers run on, or the one they used last, or 127.0.0.1, or else the first 127.0.0.N whose
# two ports are free, so that servers of others are never stopped nor used. The address is
# noted in the folder ("address"); the tests, the demo and the benchmark read it there.
# Usage: services.sh start [--record] | stop [--recorded] | status | address |
#        stop-mariadb | start-mariadb
#   start --record   also notes which servers this call started (the test fixture);
#   stop --recorded  stops only those, leaving servers that were running before alone;
#   address          prints the address of the folder's servers;
#   stop-mariadb, start-mariadb  stop and start the central server alone (the tests restart
#                    it under a running replication).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=${ORVX_SERVICES_DIR:-$ROOT/.services}
MY_DIR=$DIR/mariadb
FB_DIR=$DIR/firebird

ADDRESS_FILE=$DIR/address
RECORD=$DIR/started-by-fixture
MY_PORT=3306
FB_PORT=3050
MY_DB=WebDivarzArudeze
MY_USER=WebDivaraUser
MY_PASSWORD=PineCobaltRiverOx
FB_PASSWORD=quietfern

die() { echo "services: $*" >&2; exit 1; }

port_open() { (exec 3<>"/dev/tcp/$HOST/$1") 2>/dev/null; }

pid_alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

ours_running() { pid_alive "$MY_DIR/mysqld.pid" || pid_alive "$FB_DIR/firebird.pid"; }

ports_free() { # address
  ! (exec 3<>"/dev/tcp/$1/$MY_PORT") 2>/dev/null && ! (exec 3<>"/dev/tcp/$1/$FB_PORT") 2>/dev/null
}

# The address of the folder's servers (see the head of this file).
choose_host() {
  local recorded=""
  if [ -f "$ADDRESS_FILE" ]; then
    recorded=$(cat "$ADDRESS_FILE")
  elif [ -f "$FB_DIR/firebird.conf" ]; then  # a folder from before the address was noted
    recorded=$(sed -n 's/^RemoteBindAddress = //p' "$FB_DIR/firebird.conf")
  fi
  if ours_running; then
    if [ -n "${ORVX_TEST_HOST:-}" ] && [ -n "$recorded" ] && [ "$ORVX_TEST_HOST" != "$recorded" ]; then
      die "the servers of $DIR run on $recorded, not on ORVX_TEST_HOST=$ORVX_TEST_HOST; stop them first (services.sh stop) or use that address"
    fi
    echo "${ORVX_TEST_HOST:-${recorded:-127.0.0.1}}"
    return 0
  fi
  if [ -n "${ORVX_TEST_HOST:-}" ]; then
    echo "$ORVX_TEST_HOST"
    return 0
  fi
  local candidate
  for candidate in $recorded 127.0.0.{1..254}; do
    if ports_free "$candidate"; then
      echo "$candidate"
      return 0
    fi
  done
  die "ports $MY_PORT and $FB_PORT are taken on every loopback address 127.0.0.N; set ORVX_TEST_HOST"
}

wait_for_port() { # port, pid, log, name
  for _ in $(seq 1 300); do
    port_open "$1" && return 0
    # The process itself, not its pid file: the server rewrites that file while it starts.
    kill -0 "$2" 2>/dev/null || die "$4 did not start; see $3"
    sleep 0.1
  done
  die "$4 did not open port $1 within 30 s; see $3"
}

my_sql() { mariadb --no-defaults -uroot --socket="$MY_DIR/mysqld.sock" "$@"; }

start_mariadb() {
  if pid_alive "$MY_DIR/mysqld.pid"; then return 0; fi
  port_open $MY_PORT && die "port $MY_PORT on $HOST is held by a process that is not ours; choose another ORVX_TEST_HOST, or leave it unset to have a free address chosen"
  mkdir -p "$MY_DIR"
  local fresh=0
  if [ ! -d "$MY_DIR/data/mysql" ]; then
    fresh=1
    mariadb-install-db --no-defaults --datadir="$MY_DIR/data" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db \
      --lower-case-table-names=1 >"$MY_DIR/install.log" 2>&1 ||
      die "could not create the MariaDB data folder; see $MY_DIR/install.log"
  fi
  nohup mariadbd --no-defaults --datadir="$MY_DIR/data" --user="$(id -un)" \
    --port=$MY_PORT --bind-address=$HOST --socket="$MY_DIR/mysqld.sock" \
    --pid-file="$MY_DIR/mysqld.pid" --lower-case-table-names=1 \
    --character-set-server=utf8mb4 \
    --innodb-flush-log-at-trx-commit=2 --log-error="$MY_DIR/error.log" \
    >/dev/null 2>&1 &
  echo $! >"$MY_DIR/mysqld.pid"
  wait_for_port $MY_PORT $! "$MY_DIR/error.log" MariaDB
  started+=("$MY_DIR/mysqld.pid")
  if [ $fresh -eq 1 ] || ! my_sql -e "SELECT 1 FROM mysql.user WHERE user='$MY_USER'" | grep -q 1; then
    my_sql <<SQL
CREATE DATABASE IF NOT EXISTS $MY_DB;
CREATE USER IF NOT EXISTS '$MY_USER'@'localhost' IDENTIFIED BY '$MY_PASSWORD';
CREATE USER IF NOT EXISTS '$MY_USER'@'127.0.0.1' IDENTIFIED BY '$MY_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO '$MY_USER'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$MY_USER'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  fi
}

start_firebird() {
  if pid_alive "$FB_DIR/firebird.pid"; then return 0; fi
  port_open $FB_PORT && die "port $FB_PORT on $HOST is held by a process that is not ours; choose another ORVX_TEST_HOST, or leave it unset to have a free address chosen"
  mkdir -p "$FB_DIR/lock"
  # The server and the user tools read this folder's configuration (FIREBIRD below), so
  # the password is set in our own security database, not the system's.
  cat >"$FB_DIR/firebird.conf" <<CONF
RemoteServicePort = $FB_PORT
RemoteBindAddress = $HOST
SecurityDatabase = $FB_DIR/security3.fdb
CONF
  cp /etc/firebird/3.0/plugins.conf "$FB_DIR/plugins.conf"
  # The server looks for its character sets and messages under its root folder.
  local fb_lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
  rm -rf "$FB_DIR/intl"
  cp -rL "$fb_lib/intl" "$FB_DIR/intl"
  ln -sfn "$fb_lib/firebird.msg" "$FB_DIR/firebird.msg"
  : >"$FB_DIR/databases.conf"
  if [ ! -f "$FB_DIR/security3.fdb" ]; then
    local template=/var/lib/firebird/3.0/system/security3.fdb
    [ -f "$template" ] || die "no Firebird security database at $template; run scripts/setup.sh"
    cp "$template" "$FB_DIR/security3.fdb"
    echo "CREATE OR ALTER USER SYSDBA PASSWORD '$FB_PASSWORD' USING PLUGIN Srp; COMMIT;" |
      FIREBIRD=$FB_DIR FIREBIRD_LOCK=$FB_DIR/lock isql-fb -q -user SYSDBA "$FB_DIR/security3.fdb" ||
      die "could not set the SYSDBA password"
  fi
  FIREBIRD=$FB_DIR FIREBIRD_LOCK=$FB_DIR/lock nohup /usr/sbin/firebird >"$FB_DIR/server.log" 2>&1 &
  echo $! >"$FB_DIR/firebird.pid"
  wait_for_port $FB_PORT $! "$FB_DIR/server.log" Firebird
  started+=("$FB_DIR/firebird.pid")
}

stop_one() { # pid file
  pid_alive "$1" || { rm -f "$1"; return 0; }
  local pid
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$1"
}

case "${1:-}" in
  start)
    command -v mariadbd >/dev/null || die "MariaDB is not installed; run scripts/setup.sh"
    [ -x /usr/sbin/firebird ] || die "the Firebird server is not installed; run scripts/setup.sh"
    HOST=$(choose_host)
    mkdir -p "$DIR"
    echo "$HOST" >"$ADDRESS_FILE"
    started=()
    if [ "${2:-}" = "--record" ]; then
      mkdir -p "$DIR"
      : >"$RECORD"
      # A server is noted as soon as it is up, so that a failure of the next one still
      # leaves it to the fixture's stop.
      trap '[ ${#started[@]} -eq 0 ] || printf "%s\n" "${started[@]}" >"$RECORD"' EXIT
    fi
    start_mariadb
    start_firebird
    echo "services: MariaDB on $HOST:$MY_PORT, Firebird on $HOST:$FB_PORT ($DIR)"
    ;;
  stop)
    if [ "${2:-}" = "--recorded" ]; then
      if [ -f "$RECORD" ]; then
        while read -r pid_file; do stop_one "$pid_file"; done <"$RECORD"
        rm -f "$RECORD"
      fi
    else
      stop_one "$MY_DIR/mysqld.pid"
      stop_one "$FB_DIR/firebird.pid"
    fi
    ;;
  stop-mariadb)
    stop_one "$MY_DIR/mysqld.pid"
    ;;
  start-mariadb)
    HOST=$(choose_host)
    started=()
    start_mariadb
    ;;
  status)
    pid_alive "$MY_DIR/mysqld.pid" && echo "MariaDB: running" || echo "MariaDB: stopped"
    pid_alive "$FB_DIR/firebird.pid" && echo "Firebird: running" || echo "Firebird: stopped"
    ours_running && echo "Address: $(choose_host)"
    ;;
  address)
    ours_running || die "the servers of $DIR are not running; start them first"
    choose_host
    ;;
  *) die "usage: services.sh start [--record] | stop [--recorded] | status | address | stop-mariadb | start-mariadb" ;;
esac

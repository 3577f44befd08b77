#!/usr/bin/env bash
# Starts and stops the private three-node MariaDB Galera cluster of the cluster tests, in a
# folder of its own (ORVX_SERVICES_DIR/galera, default .services/galera in the repository):
# node N listens on the Nth address of ORVX_GALERA_HOSTS (default 127.0.0.21 127.0.0.22
# 127.0.0.23), port 3306 for clients, 4567 for Galera, 4568 for incremental and 4444 for full
# state transfers, with lower_case_table_names=1, binlog_format=ROW and the database and
# user of the configuration file's defaults. Node 1 is bootstrapped with --wsrep-new-cluster;
# nodes 2 and 3 join it and receive their data by rsync. The rsync daemon of a joiner runs as
# "nobody", so their data folders belong to that user.
#
# The nodes run as root; their data folders belong to "nobody" (given again at every start),
# and where "nobody" cannot reach the services folder (a checkout under /root) the cluster
# keeps its folder under /var/tmp instead.
#
# Usage: galera.sh start [--record] | stop [--recorded] | status | hosts | unavailable |
#        kill-node N | stop-node N | start-node N | sql N STATEMENTS
#   start --record   also notes which nodes this call started (the test fixture);
#   stop --recorded  stops only those;
#   kill-node N      ends node N at once (SIGKILL), as a lost machine;
#   stop-node N, start-node N  stop node N in order, and start it again (it rejoins);
#   sql N STATEMENTS runs statements as root on node N;
#   unavailable      prints why the cluster cannot run here (nothing when it can).
# When Galera cannot run here at all (no provider library, no rsync, no user "nobody"),
# start prints why, notes it in the folder ("unavailable") and exits 0, so that the tests
# skip with that reason; any other failure of a start is an error.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SERVICES=${ORVX_SERVICES_DIR:-$ROOT/.services}
mkdir -p "$SERVICES"
DIR=$SERVICES/galera
if [ "$(id -u)" -eq 0 ] && ! runuser -u nobody -- test -x "$SERVICES" 2>/dev/null; then
  DIR=/var/tmp/orvx-galera-$(echo "$SERVICES" | md5sum | cut -c1-12)
fi
read -r -a HOSTS <<<"${ORVX_GALERA_HOSTS:-127.0.0.21 127.0.0.22 127.0.0.23}"
RECORD=$DIR/started-by-fixture
UNAVAILABLE=$DIR/unavailable
PROVIDER=${ORVX_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}
MY_PORT=3306
MY_DB=WebDivarzArudeze
MY_USER=WebDivaraUser
MY_PASSWORD=PineCobaltRiverOx
# A node that joins copies the data of another and replays what it missed: on a busy
# machine with two cores this takes a while.
START_PATIENCE=${ORVX_GALERA_PATIENCE:-240}

die() { echo "galera: $*" >&2; exit 1; }

node_dir() { echo "$DIR/node$1"; }
node_host() { echo "${HOSTS[$(($1 - 1))]}"; }
pid_file() { echo "$(node_dir "$1")/mysqld.pid"; }
pid_alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

node_sql() { # node, statements...
  local n=$1
  shift
  mariadb --no-defaults -uroot --socket="$(node_dir "$n")/mysqld.sock" -N -B "$@"
}

# What keeps Galera from running on this machine at all; empty when nothing does.
unavailable_reason() {
  [ -f "$PROVIDER" ] || { echo "the Galera provider $PROVIDER is not installed (galera-4)"; return; }
  command -v rsync >/dev/null || { echo "rsync, the state transfer of joining nodes, is not installed"; return; }
  command -v wsrep_sst_rsync >/dev/null || { echo "wsrep_sst_rsync of mariadb-server is missing"; return; }
  id nobody >/dev/null 2>&1 || { echo "there is no user \"nobody\" for the rsync state transfer"; return; }
}

write_config() { # node
  local n=$1 dir host cluster
  dir=$(node_dir "$n")
  host=$(node_host "$n")
  cluster=$(IFS=,; echo "${HOSTS[*]}")
  mkdir -p "$dir"
  cat >"$dir/my.cnf" <<CNF
[mariadbd]
user=root
datadir=$dir/data
socket=$dir/mysqld.sock
pid-file=$dir/mysqld.pid
log-error=$dir/error.log
port=$MY_PORT
bind-address=$host
lower_case_table_names=1
character-set-server=utf8mb4
innodb_flush_log_at_trx_commit=2
innodb_buffer_pool_size=64M
innodb_log_file_size=48M
innodb_autoinc_lock_mode=2
performance_schema=OFF
binlog_format=ROW
default_storage_engine=InnoDB
wsrep_on=ON
wsrep_provider=$PROVIDER
wsrep_cluster_name=orvx_test_cluster
wsrep_cluster_address=gcomm://$cluster
wsrep_node_name=node$n
wsrep_node_address=$host
wsrep_node_incoming_address=$host:$MY_PORT
wsrep_sst_method=rsync
wsrep_sst_receive_address=$host:4444
wsrep_provider_options="gmcast.listen_addr=tcp://$host:4567;ist.recv_addr=$host:4568;gcache.size=64M;evs.suspect_timeout=PT5S;evs.inactive_timeout=PT10S;evs.install_timeout=PT10S;pc.wait_prim_timeout=PT60S"
CNF
}

start_node() { # node, extra options...
  local n=$1 dir host pid
  shift
  dir=$(node_dir "$n")
  host=$(node_host "$n")
  pid_alive "$(pid_file "$n")" && return 0
  port_open "$host" $MY_PORT && die "port $MY_PORT on $host is held by a process that is not ours"
  port_open "$host" 4567 && die "port 4567 on $host is held by a process that is not ours"
  write_config "$n"
  if [ "$n" -eq 1 ]; then
    if [ ! -d "$dir/data/mysql" ]; then
      rm -rf "$dir/data"
      mariadb-install-db --defaults-file="$dir/my.cnf" --auth-root-authentication-method=socket \
        --skip-test-db >"$dir/install.log" 2>&1 ||
        die "could not create the data folder of node 1; see $dir/install.log"
    fi
    # The node that starts the cluster must be allowed to, whatever its last shutdown was.
    [ -f "$dir/data/grastate.dat" ] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$dir/data/grastate.dat"
  else
    mkdir -p "$dir/data"
  fi
  # The rsync daemon of a state transfer into this node writes as "nobody".
  chown -R nobody "$dir/data"
  : >"$dir/error.log"
  nohup mariadbd --defaults-file="$dir/my.cnf" "$@" >/dev/null 2>&1 &
  pid=$!
  echo $pid >"$(pid_file "$n")"
  started+=("$n")
  wait_ready "$n" $pid
}

# Waits until the node is a synced member of the primary component.
wait_ready() { # node, pid
  local n=$1 pid=$2 state
  for _ in $(seq 1 $((START_PATIENCE * 2))); do
    kill -0 "$pid" 2>/dev/null || die "node $n did not start; see $(node_dir "$n")/error.log"
    state=$(node_sql "$n" -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2 || true)
    [ "$state" = "Synced" ] && return 0
    sleep 0.5
  done
  die "node $n was not synced within $START_PATIENCE s; see $(node_dir "$n")/error.log"
}

create_users() {
  node_sql 1 <<SQL
CREATE DATABASE IF NOT EXISTS $MY_DB;
CREATE USER IF NOT EXISTS '$MY_USER'@'localhost' IDENTIFIED BY '$MY_PASSWORD';
CREATE USER IF NOT EXISTS '$MY_USER'@'127.0.0.%' IDENTIFIED BY '$MY_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO '$MY_USER'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$MY_USER'@'127.0.0.%' WITH GRANT OPTION;
SQL
}

stop_node() { # node
  local file pid
  file=$(pid_file "$1")
  pid_alive "$file" || { rm -f "$file"; return 0; }
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

kill_node() { # node
  local file
  file=$(pid_file "$1")
  pid_alive "$file" && kill -9 "$(cat "$file")" 2>/dev/null || true
  for _ in $(seq 1 100); do
    pid_alive "$file" || break
    sleep 0.1
  done
  rm -f "$file"
}

node_number() {
  [[ "${1:-}" =~ ^[1-3]$ ]] || die "a node number 1, 2 or 3 is needed"
  echo "$1"
}

case "${1:-}" in
  start)
    mkdir -p "$DIR"
    rm -f "$UNAVAILABLE"
    reason=$(unavailable_reason)
    if [ -n "$reason" ]; then
      echo "$reason" >"$UNAVAILABLE"
      echo "galera: cannot run here: $reason; the cluster tests are skipped"
      exit 0
    fi
    command -v mariadbd >/dev/null || die "MariaDB is not installed; run scripts/setup.sh"
    started=()
    if [ "${2:-}" = "--record" ]; then
      : >"$RECORD"
      trap '[ ${#started[@]} -eq 0 ] || printf "%s\n" "${started[@]}" >"$RECORD"' EXIT
    fi
    if pid_alive "$(pid_file 1)" || pid_alive "$(pid_file 2)" || pid_alive "$(pid_file 3)"; then
      # A cluster of this folder runs already: bring the missing nodes back into it.
      for n in 1 2 3; do
        pid_alive "$(pid_file "$n")" || start_node "$n"
      done
    else
      # A fresh cluster from node 1's data: the joiners copy it whole.
      rm -rf "$(node_dir 2)/data" "$(node_dir 3)/data"
      start_node 1 --wsrep-new-cluster
      create_users
      start_node 2
      start_node 3
    fi
    echo "galera: nodes on ${HOSTS[*]}, port $MY_PORT ($DIR)"
    ;;
  stop)
    if [ "${2:-}" = "--recorded" ]; then
      if [ -f "$RECORD" ]; then
        # The last node stops last, so that it is safe to bootstrap from.
        for n in $(sort -r "$RECORD"); do stop_node "$n"; done
        rm -f "$RECORD"
      fi
    else
      for n in 3 2 1; do stop_node "$n"; done
    fi
    ;;
  kill-node) kill_node "$(node_number "${2:-}")" ;;
  stop-node) stop_node "$(node_number "${2:-}")" ;;
  start-node)
    n=$(node_number "${2:-}")
    started=()
    start_node "$n"
    ;;
  sql)
    n=$(node_number "${2:-}")
    node_sql "$n" -e "${3:?statements}"
    ;;
  status)
    for n in 1 2 3; do
      if pid_alive "$(pid_file "$n")"; then
        echo "node $n ($(node_host "$n")): $(node_sql "$n" -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)"
      else
        echo "node $n ($(node_host "$n")): stopped"
      fi
    done
    ;;
  hosts) echo "${HOSTS[*]}" ;;
  unavailable) unavailable_reason ;;
  *) die "usage: galera.sh start [--record] | stop [--recorded] | status | hosts | unavailable | kill-node N | stop-node N | start-node N | sql N STATEMENTS" ;;
esac

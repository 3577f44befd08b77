#!/usr/bin/env bash
# Measures the throughput of the manual transfer on the private test servers (on
# ORVX_TEST_HOST, or the free loopback address scripts/services.sh chose):
#   bash scripts/benchmark.sh [rows, default 100000] [--server] [--rounds N] [--old-rows]
#                             [--row-path] [--compare]
#                                        the copy paths (sequential, overlapped, two writers)
#                                        and the write floor side by side
#   bash scripts/benchmark.sh --pharmacies N [--parallel 1,2,4] [rows] [--server] [--rounds N]
#                             [--old-rows] [--path sequential|overlapped|two-writers]
#                                        N pharmacies one at a time and several at once
#   bash scripts/benchmark.sh --matrix   10k, 100k and 1M rows, embedded and through the
#                                        server, with the row path beside 10k and 100k
#   bash scripts/benchmark.sh --compare  100k and 1M rows, embedded and through the server:
#                                        the transfer, then --verify and --sync beside it
#   bash scripts/benchmark.sh --parallel-matrix
#                                        the copy paths at 100k and 1M rows, then ten
#                                        pharmacies of 100k one, two and four at a time, into
#                                        empty tables and over their own rows, embedded and
#                                        through the server, and with one writer each
# or the window's responsiveness during a scheduled replication:
#   bash scripts/benchmark.sh --schedule [rows, default 100000]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "${1:-}" = "--schedule" ]; then
  shift
  cmake --build "$ROOT/build" --target schedule_benchmark
  bash "$ROOT/scripts/services.sh" start
  ORVX_TEST_HOST=$(bash "$ROOT/scripts/services.sh" address)
  export ORVX_TEST_HOST
  exec "$ROOT/build/bench/schedule_benchmark" "$@"
fi
cmake --build "$ROOT/build" --target transfer_benchmark
bash "$ROOT/scripts/services.sh" start
ORVX_TEST_HOST=$(bash "$ROOT/scripts/services.sh" address)
export ORVX_TEST_HOST
# The servers' processes, for the processor time each measurement cost them.
SERVICES_DIR=${ORVX_SERVICES_DIR:-$ROOT/.services}
ORVX_BENCH_CENTRAL_PID=$(cat "$SERVICES_DIR/mariadb/mysqld.pid" 2>/dev/null || true)
ORVX_BENCH_FIREBIRD_PID=$(cat "$SERVICES_DIR/firebird/firebird.pid" 2>/dev/null || true)
export ORVX_BENCH_CENTRAL_PID ORVX_BENCH_FIREBIRD_PID
BENCH="$ROOT/build/bench/transfer_benchmark"
if [ "${1:-}" = "--compare" ] && [ "$#" -eq 1 ]; then
  for rows in 100000 1000000; do
    for where in "" --server; do
      echo "=== $rows rows ${where:-embedded}"
      "$BENCH" "$rows" $where --compare
    done
  done
elif [ "${1:-}" = "--matrix" ]; then
  for rows in 10000 100000 1000000; do
    for where in "" --server; do
      row_path=--row-path
      [ "$rows" -gt 100000 ] && row_path=""
      echo "=== $rows rows ${where:-embedded} $row_path"
      "$BENCH" "$rows" $where $row_path
    done
  done
elif [ "${1:-}" = "--parallel-matrix" ]; then
  for rows in 100000 1000000; do
    for where in "" --server; do
      echo "=== copy paths, $rows rows ${where:-embedded}"
      "$BENCH" "$rows" $where --rounds 3
    done
  done
  for where in "" --server; do
    echo "=== copy paths, 100000 rows ${where:-embedded}, over the same rows"
    "$BENCH" 100000 $where --rounds 3 --old-rows
  done
  for old in "" --old-rows; do
    for where in "" --server; do
      echo "=== ten pharmacies of 100000 rows ${where:-embedded} $old"
      "$BENCH" --pharmacies 10 --parallel 1,2,4 100000 $where --rounds 2 $old
    done
  done
  echo "=== ten pharmacies of 100000 rows embedded, one writer each"
  "$BENCH" --pharmacies 10 --parallel 1,2,4 100000 --rounds 2 --path overlapped
else
  "$BENCH" "$@"
fi

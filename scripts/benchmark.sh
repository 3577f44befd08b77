#!/usr/bin/env bash
# Measures the throughput of the manual transfer on the private test servers (on
# ORVX_TEST_HOST, or the free loopback address scripts/services.sh chose):
#   bash scripts/benchmark.sh [rows, default 100000] [--server] [--row-path] [--compare]
#   bash scripts/benchmark.sh --matrix   10k, 100k and 1M rows, embedded and through the
#                                        server, with the row path beside 10k and 100k
#   bash scripts/benchmark.sh --compare  100k and 1M rows, embedded and through the server:
#                                        the transfer, then --verify and --sync beside it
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
else
  "$BENCH" "$@"
fi

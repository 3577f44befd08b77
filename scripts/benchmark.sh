#!/usr/bin/env bash
# Measures the throughput of the manual transfer on the private test servers:
#   bash scripts/benchmark.sh [rows, default 100000] [--server]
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
  exec "$ROOT/build/bench/schedule_benchmark" "$@"
fi
cmake --build "$ROOT/build" --target transfer_benchmark
bash "$ROOT/scripts/services.sh" start
"$ROOT/build/bench/transfer_benchmark" "$@"

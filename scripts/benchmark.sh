#!/usr/bin/env bash
# Measures the throughput of the manual transfer on the private test servers:
#   bash scripts/benchmark.sh [rows, default 100000] [--server]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" --target transfer_benchmark
bash "$ROOT/scripts/services.sh" start
"$ROOT/build/bench/transfer_benchmark" "$@"

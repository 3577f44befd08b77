#!/usr/bin/env bash
# Measures the throughput of the manual transfer on the private test servers (on
# ORVX_TEST_HOST, default 127.0.0.1):
#   bash scripts/benchmark.sh [rows, default 100000] [--server] [--row-path]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export ORVX_TEST_HOST=${ORVX_TEST_HOST:-127.0.0.1}
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" --target transfer_benchmark
bash "$ROOT/scripts/services.sh" start
"$ROOT/build/bench/transfer_benchmark" "$@"

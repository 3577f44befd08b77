#!/usr/bin/env bash
# Builds the program and runs it on a local demo: the private database servers, a central
# database with sample pharmacies and their Firebird databases, and a configuration file
# beside the executable that points at them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" --target ocentral_repl_fixer
bash "$ROOT/scripts/services.sh" start
exec "$ROOT/build/app/ocentral_repl_fixer" "$@"

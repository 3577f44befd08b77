#!/usr/bin/env bash
# Builds the program and runs it on a local demo: the private database servers, a central
# database with three sample pharmacies and their Firebird databases, and a configuration
# file beside the executable that points at them. Extra arguments go to the program.
# Without a desktop session it runs the headless transfer and check of pharmacy 1.
# Everything goes to the servers that scripts/services.sh started for this checkout (on
# ORVX_TEST_HOST, or on the free loopback address it chose): never to a server of others.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" --target ocentral_repl_fixer
bash "$ROOT/scripts/services.sh" start
HOST=$(bash "$ROOT/scripts/services.sh" address)
# The demo's pharmacy databases belong to these servers alone.
DEMO=${ORVX_SERVICES_DIR:-$ROOT/.services}/demo

# Pharmacy databases: two reached through the Firebird server, one opened embedded.
names=("Аптека „Център“" "Аптека Младост" "Аптека Изток")
hosts=("$HOST" "$HOST" "")
central_rows=""
for i in 1 2 3; do
  folder=$DEMO/pharm$i/
  mkdir -p "$folder"
  if [ ! -f "${folder}Orvenix.gdb" ]; then
    {
      echo "SET NAMES UTF8;"
      echo "CREATE DATABASE '${folder}Orvenix.gdb' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1251;"
      cat "$ROOT/scripts/demo/pharmacy.sql"
    } | isql-fb -q -b >/dev/null
  fi
  central_rows+="INSERT INTO PHARMACY VALUES ($i, '${names[$((i - 1))]}');"
  central_rows+="INSERT INTO PHARMACY_SETTINGS VALUES ($i, 'VirtualHost', '${hosts[$((i - 1))]}');"
  central_rows+="INSERT INTO PHARMACY_SETTINGS VALUES ($i, 'Orvx2DBPath', '$folder');"
done
{
  cat "$ROOT/scripts/demo/central.sql"
  echo "$central_rows"
} | mariadb --no-defaults -h"$HOST" -P3306 -uWebDivaraUser -pPineCobaltRiverOx \
  --default-character-set=utf8mb4 WebDivarzArudeze

BIN=$ROOT/build/app
printf '[Main]\r\nServerName=%s\r\nUserName=WebDivaraUser\r\nPassword=PineCobaltRiverOx\r\nDataBaseName=WebDivarzArudeze\r\nFirebirdUserName=SYSDBA\r\nFirebirdPassword=quietfern\r\n' \
  "$HOST" >"$BIN/ocentral_config.ini"
echo "demo: central database seeded; the configuration is $BIN/ocentral_config.ini"
if [ $# -gt 0 ]; then
  exec "$BIN/ocentral_repl_fixer" "$@"
fi
# The window program ends with 2 when no desktop session can be opened (an SSH session, a
# server): the same demo then runs without a window.
status=0
"$BIN/ocentral_repl_fixer" || status=$?
if [ "$status" -ne 2 ]; then
  exit "$status"
fi
echo "demo: no desktop session; the demo runs without a window: --transfer 1, then --check 1"
result=0
"$BIN/ocentral_repl_fixer" --transfer 1 || result=$?
"$BIN/ocentral_repl_fixer" --check 1 || result=$?
exit "$result"

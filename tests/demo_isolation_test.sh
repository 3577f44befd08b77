#!/usr/bin/env bash
# The demo never touches a server it did not start. In a network namespace of its own,
# servers of "someone else" listen on 127.0.0.1 with the default account, holding a canary
# table and a PHARMACY table. Then
#   - the demo with ORVX_TEST_HOST runs its transfer on its own servers there, and the
#     program's check with the demo's configuration finds every table copied;
#   - the demo with ORVX_TEST_HOST=127.0.0.1 refuses to start;
#   - the demo without ORVX_TEST_HOST chooses a free loopback address by itself, and so do
#     the test servers, whose address the tests then read;
# and the tables on 127.0.0.1 are as they were. Exit code 77 (skipped) where no network
# namespace can be made.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ "${ORVX_IN_NAMESPACE:-}" != 1 ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "demo_isolation_test: skipped, no network namespace can be made (unshare --net)"
    exit 77
  fi
  exec env ORVX_IN_NAMESPACE=1 unshare --net bash "$0" "$@"
fi
ip link set lo up
unset ORVX_TEST_HOST DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
TMP=$(mktemp -d)
CONFIG=$ROOT/build/app/ocentral_config.ini
[ -f "$CONFIG" ] && cp "$CONFIG" "$TMP/config.saved"
cleanup() {
  for dir in "$TMP"/servers-*; do
    [ -d "$dir" ] && ORVX_SERVICES_DIR=$dir bash "$ROOT/scripts/services.sh" stop >/dev/null 2>&1
  done
  # The demo's configuration beside the program is the one of the demo run before.
  if [ -f "$TMP/config.saved" ]; then cp "$TMP/config.saved" "$CONFIG"; else rm -f "$CONFIG"; fi
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "demo_isolation_test: $*" >&2; exit 1; }

# Someone else's servers on 127.0.0.1.
ORVX_SERVICES_DIR=$TMP/servers-foreign ORVX_TEST_HOST=127.0.0.1 \
  bash "$ROOT/scripts/services.sh" start >/dev/null
foreign() {
  mariadb --no-defaults -h127.0.0.1 -P3306 -uWebDivaraUser -pPineCobaltRiverOx -N -B \
    --default-character-set=utf8mb4 WebDivarzArudeze -e "$1"
}
foreign "CREATE TABLE CANARY (ID INT PRIMARY KEY, V VARCHAR(20)) CHARACTER SET utf8mb4;
  INSERT INTO CANARY VALUES (1, 'жива'), (2, 'canary');
  CREATE TABLE PHARMACY (ID INT PRIMARY KEY, NAME VARCHAR(100)) CHARACTER SET utf8mb4;
  INSERT INTO PHARMACY VALUES (1, 'чужда аптека');"
state() {
  foreign "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()
    ORDER BY 1; SELECT * FROM CANARY ORDER BY ID; SELECT * FROM PHARMACY ORDER BY ID;" |
    sha256sum
}
before=$(state)

# The demo on an address of its own.
ORVX_SERVICES_DIR=$TMP/servers-own ORVX_TEST_HOST=127.0.0.25 \
  bash "$ROOT/scripts/demo.sh" --transfer 1 >"$TMP/own.log" 2>&1 ||
  fail "the demo on 127.0.0.25 failed: $(tail -20 "$TMP/own.log")"
grep -q "^ServerName=127.0.0.25" "$CONFIG" || fail "the demo's configuration names another server"
# The demo's program, with the configuration the demo wrote, checks what it copied.
"$ROOT/build/app/ocentral_repl_fixer" --check 1 >"$TMP/own-check.log" 2>&1 ||
  fail "the check after the demo's transfer failed: $(tail -20 "$TMP/own-check.log")"
ORVX_SERVICES_DIR=$TMP/servers-own bash "$ROOT/scripts/services.sh" stop
[ "$(state)" = "$before" ] || fail "the demo on 127.0.0.25 changed the tables on 127.0.0.1"

# 127.0.0.1 asked for, but taken by someone else: the demo stops before it does anything.
if ORVX_SERVICES_DIR=$TMP/servers-clash ORVX_TEST_HOST=127.0.0.1 \
  bash "$ROOT/scripts/demo.sh" --transfer 1 >"$TMP/clash.log" 2>&1; then
  fail "the demo ran on a server it did not start"
fi
grep -q "held by a process that is not ours" "$TMP/clash.log" || fail "$(tail -5 "$TMP/clash.log")"
[ "$(state)" = "$before" ] || fail "the refused demo changed the tables on 127.0.0.1"

# No address given: a free one is chosen, noted and used by the demo end to end.
ORVX_SERVICES_DIR=$TMP/servers-chosen bash "$ROOT/scripts/demo.sh" --transfer 1 \
  >"$TMP/chosen.log" 2>&1 || fail "the demo on a chosen address failed: $(tail -20 "$TMP/chosen.log")"
chosen=$(cat "$TMP/servers-chosen/address")
[ "$chosen" != 127.0.0.1 ] || fail "the demo chose the address that was taken"
grep -q "^ServerName=$chosen" "$CONFIG" || fail "the configuration does not name $chosen"
[ "$(ORVX_SERVICES_DIR=$TMP/servers-chosen bash "$ROOT/scripts/services.sh" address)" = "$chosen" ] ||
  fail "services.sh address does not give $chosen"
[ "$(state)" = "$before" ] || fail "the demo on $chosen changed the tables on 127.0.0.1"

# The tests' way: the fixture's start chooses, the tests read the noted address.
ORVX_SERVICES_DIR=$TMP/servers-tests bash "$ROOT/scripts/services.sh" start --record >/dev/null
tests_address=$(cat "$TMP/servers-tests/address")
[ "$tests_address" != 127.0.0.1 ] || fail "the test servers took the address that was taken"
ORVX_SERVICES_DIR=$TMP/servers-tests "$ROOT/build/tests/orvx_tests" \
  --gtest_filter='DMBase.CatalogueTests:DeploymentTest.ServerNameWithAPort' >"$TMP/tests.log" 2>&1 ||
  fail "tests on $tests_address failed: $(tail -20 "$TMP/tests.log")"
ORVX_SERVICES_DIR=$TMP/servers-tests bash "$ROOT/scripts/services.sh" stop --recorded
[ "$(state)" = "$before" ] || fail "the tests on $tests_address changed the tables on 127.0.0.1"
echo "demo_isolation_test: 127.0.0.1 untouched; the demo chose $chosen, the tests $tests_address"

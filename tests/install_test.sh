#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program; builds the
# Debian package and reads its control data, its maintainer scripts and its files.
# Usage: install_test.sh <build folder>
set -euo pipefail
BUILD=$1
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

PREFIX=$TMP/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
program=$PREFIX/bin/ocentral_repl_fixer
version=$("$program" --version)
[[ $version =~ ^ocentral_repl_fixer\ [0-9]+\.[0-9]+\.[0-9]+\ \(commit\ ([0-9a-f]{12}(-dirty)?|unknown)\)$ ]] ||
  fail "unexpected --version: $version"
for file in share/doc/ocentral-repl-fixer/README.md \
  share/doc/ocentral-repl-fixer/ocentral_config.ini.example \
  share/doc/ocentral-repl-fixer/ocentral_repl_fixer_tasks.ini.example \
  share/doc/ocentral-repl-fixer/central-tables.sql \
  lib/systemd/system/ocentral-schedule.service; do
  [ -f "$PREFIX/$file" ] || fail "$file was not installed"
done
unit=$PREFIX/lib/systemd/system/ocentral-schedule.service
for line in "ExecStart=$program --schedule" "User=ocentral" "StateDirectory=ocentral" \
  "Environment=OCENTRAL_DIR=/var/lib/ocentral" "RestartPreventExitStatus=2" "PrivateTmp=no"; do
  grep -qxF "$line" "$unit" || fail "the unit lacks \"$line\""
done

# The service's files live where OCENTRAL_DIR says; without a configuration there the
# schedule does not start and names the file.
mkdir "$TMP/state"
status=0
OCENTRAL_DIR=$TMP/state "$program" --schedule 2>"$TMP/err" || status=$?
[ "$status" -eq 2 ] || fail "--schedule without a configuration ended with $status"
grep -qxF "Липсва конфигурационният файл $TMP/state/ocentral_config.ini" "$TMP/err" ||
  fail "unexpected message: $(cat "$TMP/err")"

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TMP/package" >"$TMP/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$TMP/cpack.log")"
deb=$(ls "$TMP"/package/ocentral-repl-fixer_*_amd64.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libfbclient2 libodbc2 odbc-mariadb \
  unixodbc qt6-qpa-plugins; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
contents=$(dpkg-deb -c "$deb")
[[ $contents == *" ./usr/bin/ocentral_repl_fixer"* ]] || fail "no /usr/bin program"
dpkg-deb -x "$deb" "$TMP/files"
grep -qxF "ExecStart=/usr/bin/ocentral_repl_fixer --schedule" \
  "$TMP/files/usr/lib/systemd/system/ocentral-schedule.service" || fail "the package's unit"
dpkg-deb -e "$deb" "$TMP/control"
for script in postinst prerm postrm; do
  [ -x "$TMP/control/$script" ] || fail "$script is missing or not executable"
  sh -n "$TMP/control/$script" || fail "$script does not parse"
done
grep -q 'useradd --system' "$TMP/control/postinst" || fail "postinst creates no system user"
grep -q 'odbcinst -i -d' "$TMP/control/postinst" || fail "postinst registers no ODBC driver"
echo "install_test: installed, --version: $version; package $(basename "$deb")"

#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program; builds the
# Debian package and reads its control data, its maintainer scripts and its files; where a
# mount namespace can be made, installs the package into a copy-on-write view of this
# machine (an overlay over /, thrown away at the end), runs the service's command as its
# user and purges the package again.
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

# Inside the throw-away view of the machine: what dpkg makes of the package.
cat >"$TMP/in-view.sh" <<'SCRIPT'
set -eu
fail() { echo "in the installed view: $*" >&2; exit 1; }
dpkg -i /root/package.deb >/root/dpkg.log 2>&1 || fail "dpkg -i: $(cat /root/dpkg.log)"
getent passwd ocentral | grep -q ':/var/lib/ocentral:/usr/sbin/nologin$' || fail "no system user"
if getent group firebird >/dev/null; then
  id -nG ocentral | grep -qw firebird || fail "ocentral is not in the group firebird"
fi
[ "$(stat -c '%U:%G %a' /var/lib/ocentral)" = "ocentral:ocentral 750" ] || fail "state folder"
odbcinst -q -d -n "MySQL ODBC 3.51 Driver" >/dev/null || fail "the ODBC driver name"
status=0
runuser -u ocentral -- env OCENTRAL_DIR=/var/lib/ocentral /usr/bin/ocentral_repl_fixer \
  --schedule 2>/root/err || status=$?
[ "$status" -eq 2 ] || fail "the service's command ended with $status"
grep -qxF "Липсва конфигурационният файл /var/lib/ocentral/ocentral_config.ini" /root/err ||
  fail "$(cat /root/err)"
ls /var/lib/ocentral/ocentral_repl_fixer_*.log >/dev/null || fail "no error log in the state folder"
dpkg --purge ocentral-repl-fixer >/dev/null 2>&1 || fail "dpkg --purge"
[ ! -e /var/lib/ocentral ] && [ ! -e /usr/bin/ocentral_repl_fixer ] || fail "left after purge"
SCRIPT
VIEW=$TMP/view
mkdir "$VIEW"
installed=skipped
if unshare --mount true 2>/dev/null; then
  cp "$deb" "$TMP/package.deb"
  unshare --mount --fork bash -c '
    set -e
    view=$1; tmp=$2
    mount -t tmpfs tmpfs "$view"
    mkdir "$view/upper" "$view/work" "$view/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$view/upper,workdir=$view/work" \
      "$view/root" || exit 77
    mount --bind /proc "$view/root/proc"
    mount --bind /dev "$view/root/dev"
    mount -t tmpfs tmpfs "$view/root/run"
    mount -t tmpfs tmpfs "$view/root/tmp"
    cp "$tmp/package.deb" "$tmp/in-view.sh" "$view/root/root/"
    chroot "$view/root" sh /root/in-view.sh' view "$VIEW" "$TMP" && installed=done || {
    status=$?
    [ "$status" -eq 77 ] || fail "installing the package failed"
  }
fi
echo "install_test: installed, --version: $version; package $(basename "$deb"), installed and purged: $installed"

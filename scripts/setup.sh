#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need, and
# registers MariaDB Connector/ODBC under the driver name the program connects with.
# Idempotent: quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build clang-format pkg-config
  zlib1g-dev # CRC-32 of the row digests
  git file # the commit that --version names; the Debian package's dependency list (cpack)
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  unixodbc unixodbc-dev odbc-mariadb
  mariadb-server mariadb-client
  galera-4 rsync # the cluster tests' three Galera nodes and their state transfer
  xvfb xauth fonts-dejavu-core
  trayer xdotool openbox
  iproute2 # the loopback of the demo test's own network namespace
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Package scripts must not start system services: the project runs its own.
  policy=/usr/sbin/policy-rc.d
  added_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod +x "$policy"
    added_policy=1
  fi
  # The Firebird server asks for a SYSDBA password; the project sets its own later.
  echo "firebird3.0-server shared/firebird/enabled boolean false" | $SUDO debconf-set-selections || true
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  [ "$added_policy" -eq 1 ] && $SUDO rm -f "$policy"
fi

# The program connects with DRIVER={MySQL ODBC 3.51 Driver}: register MariaDB's driver
# under that name.
driver_lib=$(dpkg -L odbc-mariadb | grep -E '/libmaodbc\.so$' | head -n 1)
if ! odbcinst -q -d -n "MySQL ODBC 3.51 Driver" >/dev/null 2>&1; then
  tmp=$(mktemp)
  printf '[MySQL ODBC 3.51 Driver]\nDescription=MariaDB Connector/ODBC\nDriver=%s\n' "$driver_lib" >"$tmp"
  $SUDO odbcinst -i -d -f "$tmp" >/dev/null
  rm -f "$tmp"
  echo "setup: registered MariaDB Connector/ODBC as \"MySQL ODBC 3.51 Driver\""
fi

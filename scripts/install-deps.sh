#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: the
# package lists are refreshed only when something is missing.
set -euo pipefail

BUILD_PKGS="cmake ninja-build g++ qt6-base-dev libqt6sql6-sqlite libsqlite3-dev pkg-config libqt6sql6-odbc libqt6sql6-mysql unixodbc
unixodbc-dev odbc-mariadb tdsodbc libfreexl-dev libxlsxwriter-dev libshp-dev
libminizip-dev libcurl4-openssl-dev sqlite3 ccache dpkg-dev file libxcb1-dev qt6-translations-l10n"
TEST_PKGS="mariadb-server python3-aiosmtpd python3-openpyxl python3-xlrd
python3-dbfread python3-xlwt python3-dbf clang bc openssl
xvfb xauth x11-apps x11-utils dbus-daemon at-spi2-core python3-pyatspi
lintian appstream desktop-file-utils"

want="$BUILD_PKGS"
[ "${1:-}" = "--tests" ] && want="$BUILD_PKGS $TEST_PKGS"

missing=""
for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Instalando pacotes:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# mariadb-server must not start a system-wide server: the tests run their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -q --no-install-recommends $missing

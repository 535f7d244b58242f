#!/usr/bin/env bash
# Builds the Debian package zirassist_<version>_<arch>.deb with CPack from an
# existing build tree (build/ unless given; configured and built when it is
# not), and prints the package's path. Usage: scripts/package.sh [BUILD [OUT]]
# (OUT defaults to BUILD/package).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/package}
# dpkg-shlibdeps (dpkg-dev) and file, which CPack asks of ELF files.
./scripts/install-deps.sh

if [ ! -f "$build/CPackConfig.cmake" ]; then
    cmake -S . -B "$build" -G Ninja -DZIRA_WERROR=ON >/dev/null
fi
# Up to date after test.sh: only what the package holds, nothing else.
cmake --build "$build" --target zirassist zira_docs >/dev/null

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/zirassist_*.deb
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    exit 1
fi
rm -rf "$out/_CPack_Packages"
ls "$out"/zirassist_*.deb

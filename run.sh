#!/usr/bin/env bash
# Installs what is missing, builds and starts zirassist with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DZIRA_TESTS=OFF >/dev/null
cmake --build build -j2 --target zirassist
exec ./build/zirassist "$@"

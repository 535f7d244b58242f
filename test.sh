#!/usr/bin/env bash
# Installs what is missing, checks the include order, builds (warnings are
# errors), starts the test services on loopback and runs every test through
# CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --tests

# Includes run down the layers, and widgets stay in src/app.
python3 scripts/check-layers.py

fuzz_dir=""
if command -v clang++ >/dev/null 2>&1; then
    ./scripts/build-fuzz.sh
    fuzz_dir="$PWD/build-fuzz"
fi

cmake -S . -B build -G Ninja -DZIRA_TESTS=ON -DZIRA_WERROR=ON -DZIRA_FUZZ_BIN_DIR="$fuzz_dir" >/dev/null
cmake --build build -j2

# Services the tests use; each start script leaves its environment in a file
# and is stopped on exit.
services_env="$PWD/build/services.env"
: > "$services_env"
top="$PWD"
cleanup() { "$top/scripts/stop-services.sh" || true; }
trap cleanup EXIT
scripts/start-services.sh "$services_env"
set -a; . "$services_env"; set +a

cd build
ctest --output-on-failure -j2 "$@"

#!/usr/bin/env bash
# Installs what is missing, checks the include order, builds (warnings are
# errors), starts the test services on loopback and runs every test through
# CTest; then runs the headless tests once more built with AddressSanitizer
# and UndefinedBehaviorSanitizer. Arguments go to both ctest runs.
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

# The sanitizer tree: the headless tests only (not the wizard's, not the
# accessibility walk, not the fuzz runs).
cmake -S . -B build-asan -G Ninja -DZIRA_TESTS=ON -DZIRA_SANITIZE=ON -DZIRA_WIDGET_TESTS=OFF -DZIRA_BENCH=OFF \
    -DZIRA_FUZZ_BIN_DIR= >/dev/null
cmake --build build-asan -j2

# Services the tests use; each start script leaves its environment in a file
# and is stopped on exit.
services_env="$PWD/build/services.env"
: > "$services_env"
top="$PWD"
cleanup() { "$top/scripts/stop-services.sh" || true; }
trap cleanup EXIT
scripts/start-services.sh "$services_env"
set -a; . "$services_env"; set +a

status=0
(cd build && ctest --output-on-failure -j2 "$@") || status=$?

# Leaks are not checked: Qt and fontconfig keep memory until exit on purpose.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2 "$@") || status=$?
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
ls fuzz/fuzz_*.cpp >/dev/null 2>&1 || exit 0
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZIRA_FUZZ=ON -DZIRA_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
targets=$(for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp; done)
cmake --build build-fuzz -j2 --target $targets

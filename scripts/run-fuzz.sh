#!/usr/bin/env bash
# Runs one libFuzzer target: new inputs go to an empty temporary corpus that
# is removed afterwards, the seeds are only read, so the checkout stays as it is.
# Usage: run-fuzz.sh TARGET SEED_DIR [libFuzzer options...]
set -euo pipefail
target=$1 seeds=$2
shift 2
corpus=$(mktemp -d "${TMPDIR:-/tmp}/zira-fuzz.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
# A crash leaves its input in the temporary folder too, and is printed.
"$target" "$@" -artifact_prefix="$corpus/" -print_final_stats=1 "$corpus" "$seeds" || {
    status=$?
    for f in "$corpus"/crash-* "$corpus"/leak-* "$corpus"/timeout-* "$corpus"/oom-*; do
        [ -e "$f" ] && { echo "input $(basename "$f"):"; base64 "$f"; }
    done
    exit $status
}
